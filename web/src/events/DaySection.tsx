// The chosen day as a list: cards per session (or one flat list of rows),
// folded as the user left them, rendered as they are scrolled to.
import { keyHint } from "../lib/keys";
import { useCallback, useMemo, useRef } from "react";
import type { SessionsPayload } from "../contract/records";
import { Tip } from "../ui/Tip";
import { EventCard } from "./EventCard";
import { EventRow } from "./EventRow";
import { daySummary } from "./format";
import type { LayoutMark } from "./groups";
import { cardsOf, startsUnfolded, type Card } from "./model";
import { ownerKey, type Row } from "./record";
import { RevealMarker } from "./RevealMarker";
import { useFolds } from "./useFolds";
import { useRevealed } from "./useRevealed";

type Marks = ReadonlyMap<string, readonly LayoutMark[]>;

export function DaySection(props: { rows: Row[]; name: string; grouped: boolean; payload: SessionsPayload; scope: string | null; foldScope: string | null; marks: Marks; now: number }) {
  const { rows, name, grouped, payload, scope, marks, now } = props;
  const cards = useMemo(() => (grouped ? cardsOf(rows, now) : []), [grouped, rows, now]);
  const [folds, setFolds] = useFolds(props.foldScope);
  const sessions = useMemo(() => new Map(payload.sessions.map((s) => [s.id, s])), [payload]);
  const folded = useCallback(
    (c: Card) => folds[c.key] ?? !startsUnfolded(c, c.owner.kind === "session" ? sessions.get(c.owner.id) : undefined),
    [folds, sessions],
  );
  const allFolded = cards.length > 0 && cards.every(folded);
  const setAll = (fold: boolean) => setFolds({ ...folds, ...Object.fromEntries(cards.map((c) => [c.key, fold])) });
  // One fold handler for every card, so a card renders again only when its
  // own fold changes.
  const latest = useRef({ folds, cards, folded });
  latest.current = { folds, cards, folded };
  const onFold = useCallback(
    (card: Card, every: boolean) => {
      const { folds: kept, cards: all, folded: isFolded } = latest.current;
      const fold = !isFolded(card);
      setFolds(every ? { ...kept, ...Object.fromEntries(all.map((c) => [c.key, fold])) } : { ...kept, [card.key]: fold });
    },
    [setFolds],
  );
  const summary = useMemo(() => daySummary(rows, now), [rows, now]);
  const [rendered, marker] = useRevealed(grouped ? cards.length : rows.length, 12, 24);
  return (
    <section className="day" aria-label={name}>
      <header className="day-header">
        <h2 className="day-title">
          {name} <span className="day-count">{grouped ? cards.length : rows.length}</span>
        </h2>
        {summary && <span className="day-summary">{summary}</span>}
        <span className="spacer" />
        {grouped && (
          <Tip text={allFolded ? "Unfold every card" : `Fold every card (${keyHint(["alt"])} click on a card header does the same)`}>
            <button type="button" className="link-button" onClick={() => setAll(!allFolded)}>
              {allFolded ? "Expand all" : "Collapse all"}
            </button>
          </Tip>
        )}
      </header>
      {grouped ? (
        <ul className="cards">
          {cards.slice(0, rendered).map((c) => (
            <EventCard key={c.key} card={c} folded={folded(c)} onFold={onFold} payload={payload} scope={scope} marks={marks.get(c.key)} now={now} />
          ))}
          {rendered < cards.length && <RevealMarker as="li" markerRef={marker} />}
        </ul>
      ) : (
        <ul className="event-rows flat">
          {rows.slice(0, rendered).map((r) => (
            <EventRow key={r.id} row={r} scope={scope} now={now} ownerOf={payload} marks={marks.get(ownerKey(r.owner))} />
          ))}
          {rendered < rows.length && <RevealMarker as="li" markerRef={marker} />}
        </ul>
      )}
    </section>
  );
}
