// The events window: a day-by-day record of what the sessions did, as a list
// (with "Since you were away") or as a timeline.
import { memo, useCallback, useEffect, useMemo, useRef, useState, type MouseEvent } from "react";
import { useMarkSeen } from "../api/queries";
import { layoutHue } from "../layouts/model";
import type { SessionsPayload } from "../contract/records";
import { TEXTS } from "../api/texts";
import { keyHint } from "../lib/keys";
import { eventCardFoldsKey, readJson, writeJson } from "../lib/storage";
import { duration } from "../lib/time";
import { Icon } from "../ui/icons";
import { Tip } from "../ui/Tip";
import { useNow } from "../ui/useNow";
import { awaySummary, daySummary, dayStart, dayTitle, hhmm, quoted, requestDetail, rowRight, rowText, shiftDay, sinceText, spanLines } from "./format";
import { Empty, isTypingTarget, PopupFrame, RevealMarker, useNarrow, useRevealed } from "./Frame";
import { layoutMarksOf, type LayoutMark } from "./groups";
import { groupSections, isListed, ItemIcon, openItem, titleOrGone, useGroupChoice, useGroups, usePopupData } from "./items";
import {
  awayEntries, cardsOf, CARD_ROWS_SHOWN, DEFAULT_TYPES, FINISHED_SHOWN, inScope, marksOf, place, shownRows,
  startsUnfolded, timelineScale, type AwayEntry, type Card, type Filters, type Mark, type Scale,
} from "./model";
import { coversDay, deriveRows, ownerKey, typeOf, type Row, type ShowType } from "./record";
import "./events.css";

const NOW_EVERY_MS = 30_000;

const TYPES: { type: ShowType; label: string }[] = [
  { type: "work", label: "Requests and waits" },
  { type: "outputs", label: "Outputs" },
  { type: "comments", label: "Comments" },
  { type: "favorites", label: "Favorites" },
];

export function EventsWindow() {
  const { scope, payload, current, layouts } = usePopupData();
  const now = useNow(NOW_EVERY_MS);
  const narrow = useNarrow();
  const [day, setDay] = useState(() => dayStart(Date.now()));
  const [types, setTypes] = useState<ReadonlySet<ShowType>>(DEFAULT_TYPES);
  const [grouped, setGrouped] = useState(true);
  const [view, setView] = useState<"list" | "timeline">("list");
  const choice = useGroupChoice();
  const { setItem } = choice;
  const data = payload.data;

  const rows = useMemo(() => (data ? deriveRows(data, now) : []), [data, now]);
  const today = dayStart(now);
  const dayEnd = shiftDay(day, 1);
  const ownerKeys = useMemo(() => new Set(rows.map((r) => ownerKey(r.owner))), [rows]);
  const groups = useGroups(data, layouts, ownerKeys);
  const marks = useMemo(() => layoutMarksOf(groups), [groups]);
  const chosenGroup = groups.find((g) => g.id === choice.group) ?? null;
  const filters: Filters = useMemo(() => ({ types, owners: chosenGroup?.items ?? null, item: choice.item }), [types, chosenGroup, choice.item]);
  const ofDay = useMemo(() => rows.filter((r) => coversDay(r, day, dayEnd, now)), [rows, day, dayEnd, now]);
  const shown = useMemo(() => shownRows(ofDay, filters, day, dayEnd, now), [ofDay, filters, day, dayEnd, now]);
  const shownView = narrow ? "list" : view;

  // Sidebar sections and counts, all for the chosen day; made again only
  // when the day, the filters or the payload change.
  const side = useMemo(() => {
    if (!data) return null;
    const typeCounts = new Map<ShowType, number>();
    for (const r of ofDay) if (inScope(r, filters)) typeCounts.set(typeOf(r.kind), (typeCounts.get(typeOf(r.kind)) ?? 0) + 1);
    const owners = new Set<string>();
    const itemCounts = new Map<string, number>();
    for (const r of ofDay) {
      if (!types.has(typeOf(r.kind))) continue;
      const k = ownerKey(r.owner);
      owners.add(k);
      itemCounts.set(k, (itemCounts.get(k) ?? 0) + (r.kind === "turn" ? 1 : 0));
    }
    const ownersWith = (items: ReadonlySet<string> | null) => {
      if (items === null) return owners.size;
      let n = 0;
      for (const k of owners) if (items.has(k)) n++;
      return n;
    };
    if (choice.item !== null && !itemCounts.has(choice.item)) itemCounts.set(choice.item, 0);
    const { sections, place: placeText } = groupSections(data, groups, choice, ownersWith, itemCounts);
    const showSection = {
      title: "Show",
      rows: TYPES.map(({ type, label }) => ({
        id: type,
        label,
        count: typeCounts.get(type) ?? 0,
        selected: types.has(type),
        toggle: true,
        onSelect: () =>
          setTypes((t) => {
            const next = new Set(t);
            if (next.has(type)) next.delete(type);
            else next.add(type);
            return next;
          }),
      })),
    };
    return { sections: [showSection, ...sections], placeText };
    // The choice's setters never change; its values are listed.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [data, ofDay, filters, types, groups, choice.group, choice.item]);

  const away = useMemo(() => (data ? awayEntries(data, rows, filters, now) : []), [data, rows, filters, now]);
  const awayStart = useMemo(() => {
    const firsts = away.flatMap((e) => (e.kind === "finished" ? [e.first] : []));
    return firsts.length > 0 ? Math.min(...firsts) : null;
  }, [away]);
  const onShowInList = useCallback(
    (key: string) => {
      setItem(key);
      setView("list");
    },
    [setItem],
  );

  // Day navigation with the arrow keys.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented || e.metaKey || e.ctrlKey || e.altKey || isTypingTarget(e.target)) return;
      if (e.key === "ArrowLeft") setDay((d) => shiftDay(d, -1));
      else if (e.key === "ArrowRight") setDay((d) => (d < dayStart(Date.now()) ? shiftDay(d, 1) : d));
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  if (!data || !side) {
    return <main className="popup-page" aria-busy="true">{payload.error ? <p className="list-error" role="alert">{TEXTS.readFailed(payload.error.message)}</p> : null}</main>;
  }

  const title = dayTitle(day, now);
  const tools = (
    <>
      <div className="day-nav">
        <Tip text="Previous day (←)">
          <button type="button" className="icon-button" aria-label="Previous day" onClick={() => setDay((d) => shiftDay(d, -1))}>
            <span className="flip"><Icon.Chevron /></span>
          </button>
        </Tip>
        <Tip text="Next day (→)">
          <button type="button" className="icon-button" aria-label="Next day" disabled={day >= today} onClick={() => setDay((d) => shiftDay(d, 1))}>
            <Icon.Chevron />
          </button>
        </Tip>
      </div>
      {shownView === "list" && (
        <label className="switch">
          <input type="checkbox" role="switch" checked={grouped} onChange={(e) => setGrouped(e.target.checked)} />
          <span>Group by session</span>
        </label>
      )}
      {!narrow && (
        <div className="segmented" role="radiogroup" aria-label="View">
          {(["list", "timeline"] as const).map((v) => (
            <button key={v} type="button" role="radio" aria-checked={view === v} onClick={() => setView(v)}>
              {v === "list" ? "List" : "Timeline"}
            </button>
          ))}
        </div>
      )}
    </>
  );

  return (
    <PopupFrame
      label="Events"
      sections={side.sections}
      place={[side.placeText, `${title.name} · ${title.date}`]}
      tools={tools}
      sidebarNote={narrow ? <p className="frame-note">The timeline needs width: in a narrow window Events shows the List.</p> : undefined}
    >
      {rows.length === 0 ? (
        <Empty title="No events yet" text="Turns, outputs and comments show here as they happen." />
      ) : (
        <>
          {shownView === "list" && <AwaySection entries={away} payload={data} scope={scope} now={now} />}
          {shown.length === 0 ? (
            <Empty title="Nothing on this day" text="Pick another day, layout or session, or show more types." />
          ) : shownView === "list" ? (
            <DaySection rows={shown} name={title.name} grouped={grouped} payload={data} scope={scope} foldScope={current} marks={marks} now={now} />
          ) : (
            <Timeline
              rows={shown}
              day={day}
              dayEnd={dayEnd}
              now={now}
              awayStart={awayStart}
              payload={data}
              scope={scope}
              onOnly={setItem}
              onShowInList={onShowInList}
            />
          )}
        </>
      )}
    </PopupFrame>
  );
}

/** Where a row opens: a request at its start and prompt, others at their time. */
function openRow(row: Row, scope: string | null) {
  const key = ownerKey(row.owner);
  const arrival: Record<string, string> = { at: new Date(row.start).toISOString() };
  if (row.kind === "request" && row.promptId) arrival["prompt"] = row.promptId;
  void openItem(key, scope, row.owner.kind === "session" && row.kind !== "started" && row.kind !== "favorite" ? arrival : {});
}

// ---- Since you were away

function AwaySection({ entries, payload, scope, now }: { entries: AwayEntry[]; payload: SessionsPayload; scope: string | null; now: number }) {
  const [info, setInfo] = useState(false);
  const [all, setAll] = useState(false);
  const markSeen = useMarkSeen(scope);
  const finished = entries.filter((e): e is Extract<AwayEntry, { kind: "finished" }> => e.kind === "finished");
  const live = entries.filter((e) => e.kind !== "finished");
  const shownFinished = all ? finished : finished.slice(0, FINISHED_SHOWN);
  const since = finished.length > 0 ? Math.min(...finished.map((e) => e.first)) : null;
  return (
    <section className="away" aria-label="Since you were away">
      <header className="away-header">
        <h2 className="away-title">Since you were away</h2>
        <span className="away-since">{since !== null ? `Since ${sinceText(since, now)} · per session` : "Live states only"}</span>
        <button type="button" className="link-button" aria-expanded={info} onClick={() => setInfo((v) => !v)}>
          What counts as seen
        </button>
        <span className="spacer" />
        {finished.length > 0 && (
          <button type="button" className="button" onClick={() => void markSeen(finished.map((e) => e.session.id))}>
            Mark all as seen
          </button>
        )}
      </header>
      {info && <SeenInfo />}
      {entries.length > 0 && (
        <ul className="away-list">
          {[...live, ...shownFinished].map((e) => (
            <li key={`${e.kind}:${e.session.id}`} className={`away-entry away-${e.kind}`}>
              <ItemIcon itemKey={`s:${e.session.id}`} payload={payload} />
              <button type="button" className="away-name" onClick={() => void openItem(`s:${e.session.id}`, scope)}>
                {e.session.title}
              </button>
              <span className="away-text">{awayText(e, now)}</span>
              <span className="away-time">{hhmm(e.kind === "finished" ? e.last : e.since)}</span>
              {e.kind === "waiting" && (
                <button type="button" className="button small" onClick={() => void openItem(`s:${e.session.id}`, scope)}>Open</button>
              )}
              {e.kind === "finished" && (
                <Tip text="Mark this session as seen">
                  <button type="button" className="button small" onClick={() => void markSeen([e.session.id])}>Seen</button>
                </Tip>
              )}
            </li>
          ))}
        </ul>
      )}
      {finished.length > FINISHED_SHOWN && (
        <button type="button" className="link-button more" onClick={() => setAll((v) => !v)}>
          {all ? "Show fewer" : `Show ${finished.length - FINISHED_SHOWN} more`}
        </button>
      )}
    </section>
  );
}

function awayText(e: AwayEntry, now: number): string {
  if (e.kind === "waiting") return `waiting ${duration(now - e.since)}`;
  if (e.kind === "running") return `running ${duration(now - e.since)}${e.text ? ` · ${quoted(e.text)}` : ""}`;
  return awaySummary(e.rows, now);
}

function SeenInfo() {
  return (
    <div className="away-info">
      <p className="away-info-title">What shows here</p>
      <p>“Needs you” and “Running now” are live states: seeing them does not clear them; they leave when the session changes. “Finished” lists the newest sessions with requests, outputs or comments you have not seen since they happened.</p>
      <p className="away-info-title">A session counts as seen when</p>
      <p>· Claude Desktop shows no blue dot on it: you have seen it there up to its last activity, or</p>
      <p>· its pane is on screen here for <b>2</b> s while this window is in front, or</p>
      <p>· you press Seen on its row, or Mark all as seen.</p>
      <p>Time passing or a restart clears nothing.</p>
    </div>
  );
}

// ---- The day as a list

function useFolds(scope: string | null) {
  const key = eventCardFoldsKey(scope);
  const isFolds = (v: unknown): v is Record<string, boolean> => v !== null && typeof v === "object" && !Array.isArray(v);
  const [folds, setFolds] = useState<Record<string, boolean>>(() => readJson(localStorage, key, isFolds, {}));
  useEffect(() => {
    setFolds(readJson(localStorage, key, isFolds, {}));
    const onStorage = (e: StorageEvent) => {
      if (e.key === key) setFolds(readJson(localStorage, key, isFolds, {}));
    };
    window.addEventListener("storage", onStorage);
    return () => window.removeEventListener("storage", onStorage);
  }, [key]);
  const save = useCallback(
    (next: Record<string, boolean>) => {
      setFolds(next);
      writeJson(localStorage, key, next);
    },
    [key],
  );
  return [folds, save] as const;
}

type Marks = ReadonlyMap<string, readonly LayoutMark[]>;

function DaySection(props: { rows: Row[]; name: string; grouped: boolean; payload: SessionsPayload; scope: string | null; foldScope: string | null; marks: Marks; now: number }) {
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

/** Which layouts hold an item: the first one's name with its coloured dot,
 * and how many others; every name in the tooltip. */
function LayoutMarks({ marks }: { marks: readonly LayoutMark[] | undefined }) {
  if (!marks || marks.length === 0) return null;
  const first = marks[0]!;
  return (
    <span className="layout-marks" title={marks.map((m) => m.name).join(", ")}>
      <span className="layout-dot" aria-hidden="true" style={{ background: `hsl(${layoutHue(first.id)} 70% 60%)` }} />
      <span className="layout-mark-name">{first.name}</span>
      {marks.length > 1 && <span className="layout-mark-more">+{marks.length - 1}</span>}
    </span>
  );
}

function OwnerLabel({ itemKey, payload, marks }: { itemKey: string; payload: SessionsPayload; marks?: readonly LayoutMark[] | undefined }) {
  return (
    <span className="event-owner">
      <ItemIcon itemKey={itemKey} payload={payload} />
      <span className="event-owner-title">{titleOrGone(itemKey, payload)}</span>
      <LayoutMarks marks={marks} />
    </span>
  );
}

const EventCard = memo(function EventCard(props: {
  card: Card;
  folded: boolean;
  onFold: (card: Card, every: boolean) => void;
  payload: SessionsPayload;
  scope: string | null;
  marks: readonly LayoutMark[] | undefined;
  now: number;
}) {
  const { card, folded, onFold, payload, scope, marks, now } = props;
  const [more, setMore] = useState(false);
  const title = titleOrGone(card.key, payload);
  const summary = daySummary(card.rows, now);
  const shown = more ? card.rows : card.rows.slice(0, CARD_ROWS_SHOWN);
  const right = card.state === "waiting" ? "waiting" : card.state === "now" ? "now" : `last ${hhmm(card.latest)}`;
  const unseen = card.rows.some((r) => r.unseen);
  return (
    <li className="card" data-state={card.state}>
      <div className="card-header">
        <button type="button" className="card-toggle" aria-expanded={!folded} onClick={(e: MouseEvent) => onFold(card, e.altKey)} title={`Fold or unfold; ${keyHint(["alt"])} click folds or unfolds every card`}>
          <span className="card-arrow"><Icon.Chevron /></span>
          <ItemIcon itemKey={card.key} payload={payload} />
          <LayoutMarks marks={marks} />
          <span className="card-title">{title}</span>
          {unseen && <span className="unseen-dot" role="img" aria-label="Unseen" />}
          {summary && <span className="card-summary">{summary}</span>}
        </button>
        <span className={`card-state state-${card.state}`}>{right}</span>
        {isListed(card.key, payload) && (
          <button type="button" className="icon-button small" title="Open" aria-label={`Open ${title}`} onClick={() => void openItem(card.key, scope)}>
            <Icon.Jump />
          </button>
        )}
      </div>
      {!folded && (
        <>
          <ul className="event-rows">
            {shown.map((r) => (
              <EventRow key={r.id} row={r} scope={scope} now={now} />
            ))}
          </ul>
          {card.rows.length > CARD_ROWS_SHOWN && (
            <button type="button" className="link-button more" onClick={() => setMore((v) => !v)}>
              {more ? "Show less" : `Show ${card.rows.length - CARD_ROWS_SHOWN} earlier`}
            </button>
          )}
        </>
      )}
    </li>
  );
});

/** One row; listed outside a card (`ownerOf` given) it names its owner and
 * the layouts that hold it. */
const EventRow = memo(function EventRow(props: { row: Row; scope: string | null; now: number; ownerOf?: SessionsPayload; marks?: readonly LayoutMark[] | undefined }) {
  const { row, scope, now, ownerOf, marks } = props;
  const [open, setOpen] = useState(false);
  const right = rowRight(row, now);
  return (
    <li className={`event-row kind-${row.kind}${row.end === null ? " open" : ""}`} data-unseen={row.unseen ? "" : undefined}>
      <button type="button" className="event-main" onClick={() => openRow(row, scope)}>
        <span className="event-time">{hhmm(row.start)}</span>
        {row.unseen ? <span className="unseen-dot" role="img" aria-label="Unseen" /> : <span className="unseen-space" />}
        {ownerOf && <OwnerLabel itemKey={ownerKey(row.owner)} payload={ownerOf} marks={marks} />}
        <span className="event-body">
          <span className="event-text">{rowText(row)}</span>
          {row.kind === "request" && <span className="event-detail">{requestDetail(row, now)}</span>}
        </span>
        {right && <span className="event-right">{right}</span>}
      </button>
      {row.kind === "request" && row.spans.length > 0 && (
        <>
          <button type="button" className="link-button turns-toggle" aria-expanded={open} onClick={() => setOpen((v) => !v)}>
            {open ? "Hide turns" : "Show turns"}
          </button>
          {open && (
            <ul className="spans">
              {spanLines(row, now).map((l, i) => (
                <li key={i} className="span-line">
                  <span>{l.label}</span>
                  <span className="span-times">{l.times}</span>
                  <span className="span-length">{l.length}</span>
                </li>
              ))}
            </ul>
          )}
        </>
      )}
    </li>
  );
});

// ---- The day as a timeline

function Timeline(props: {
  rows: Row[];
  day: number;
  dayEnd: number;
  now: number;
  awayStart: number | null;
  payload: SessionsPayload;
  scope: string | null;
  onOnly: (key: string) => void;
  onShowInList: (key: string) => void;
}) {
  const { rows, day, dayEnd, now, awayStart, payload, scope } = props;
  const [chosen, setChosen] = useState<Mark | null>(null);
  const scale = useMemo(() => timelineScale(rows, day, dayEnd, now), [rows, day, dayEnd, now]);
  const lanes = useMemo(() => cardsOf(rows, now), [rows, now]);
  const [rendered, marker] = useRevealed(lanes.length, 16, 24);
  const nowShown = now >= scale.start && now <= scale.end;
  const band = awayStart !== null && nowShown ? place(scale, Math.max(awayStart, scale.start), now) : null;
  const chosenLane = chosen ? ownerKey(chosen.row.owner) : null;
  return (
    <section className="timeline" aria-label="Timeline">
      <div className="tl-grid">
        <div className="tl-scale" aria-hidden="true">
          {scale.labels.map((h) => (
            <span key={h} className="tl-hour" style={{ left: `${place(scale, h, h).left}%` }}>{hhmm(h)}</span>
          ))}
        </div>
        <div className="tl-lanes">
          <div className="tl-overlay" aria-hidden="true">
            {scale.labels.map((h) => (
              <span key={h} className="tl-gridline" style={{ left: `${place(scale, h, h).left}%` }} />
            ))}
            {band && band.width > 0 && <span className="tl-away" style={{ left: `${band.left}%`, width: `${band.width}%` }} />}
          </div>
          {nowShown && (
            <span className="tl-now" title={`Now · ${hhmm(now)}`} style={{ left: `calc(var(--lane-title) + (100% - var(--lane-title)) * ${place(scale, now, now).left / 100})` }} />
          )}
          {lanes.slice(0, rendered).map((lane) => (
            <Lane
              key={lane.key}
              lane={lane}
              scale={scale}
              now={now}
              payload={payload}
              chosenId={chosenLane === lane.key ? chosen!.id : null}
              onChoose={setChosen}
              onOnly={props.onOnly}
            />
          ))}
          {rendered < lanes.length && <RevealMarker markerRef={marker} />}
        </div>
      </div>
      <footer className="tl-footer">
        {chosen ? (
          <>
            <OwnerLabel itemKey={ownerKey(chosen.row.owner)} payload={payload} />
            <span className="tl-footer-label">{chosen.label}</span>
            <span className="spacer" />
            {isListed(ownerKey(chosen.row.owner), payload) && (
              <button type="button" className="button" onClick={() => openRow(chosen.row, scope)}>Open session</button>
            )}
            <button type="button" className="button" onClick={() => props.onShowInList(ownerKey(chosen.row.owner))}>Show in List</button>
          </>
        ) : (
          <span className="tl-hint">Click a bar for its details. Click a lane title to show only that session.</span>
        )}
      </footer>
    </section>
  );
}

/** One owner's lane: its title button and its marks. */
const Lane = memo(function Lane(props: {
  lane: Card;
  scale: Scale;
  now: number;
  payload: SessionsPayload;
  chosenId: string | null;
  onChoose: (mark: Mark) => void;
  onOnly: (key: string) => void;
}) {
  const { lane, scale, now, payload, chosenId, onChoose, onOnly } = props;
  const marks = useMemo(() => marksOf(lane.rows, now), [lane, now]);
  return (
    <div className="tl-lane">
      <button type="button" className="tl-lane-title" onClick={() => onOnly(lane.key)}>
        <ItemIcon itemKey={lane.key} payload={payload} />
        <span className="tl-lane-name">{titleOrGone(lane.key, payload)}</span>
        <span className="tl-lane-summary">{daySummary(lane.rows, now)}</span>
      </button>
      <div className="tl-track">
        {marks.map((m) => {
          const p = place(scale, m.start, m.end);
          const running = m.kind === "turn" && m.open;
          return (
            <button
              key={m.id}
              type="button"
              title={m.tip}
              aria-label={m.tip}
              className={`tl-mark mark-${m.kind}${running ? " running" : ""}${chosenId === m.id ? " chosen" : ""}`}
              style={m.kind === "turn" || m.kind === "wait" ? { left: `${p.left}%`, width: `${p.width}%` } : { left: `${p.left}%` }}
              onClick={() => onChoose(m)}
            />
          );
        })}
      </div>
    </div>
  );
});
