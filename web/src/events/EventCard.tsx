// One session's (or other item's) rows of the day, under a header that folds.
import { keyHint } from "../lib/keys";
import { memo, useState, type MouseEvent } from "react";
import type { SessionsPayload } from "../contract/records";
import { Icon } from "../ui/icons";
import { EventRow } from "./EventRow";
import { daySummary, hhmm } from "./format";
import type { LayoutMark } from "./groups";
import { isListed, ItemIcon, openItem, titleOrGone } from "./items";
import { LayoutMarks } from "./LayoutMarks";
import { CARD_ROWS_SHOWN, type Card } from "./model";

export const EventCard = memo(function EventCard(props: {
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
