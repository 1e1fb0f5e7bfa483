// One row of the events window: what happened and when, with a request's
// turns on demand.
import { memo, useState } from "react";
import type { SessionsPayload } from "../contract/records";
import { hhmm, requestDetail, rowRight, rowText, spanLines } from "./format";
import type { LayoutMark } from "./groups";
import { openRow } from "./openRow";
import { OwnerLabel } from "./OwnerLabel";
import { ownerKey, type Row } from "./record";

/** One row; listed outside a card (`ownerOf` given) it names its owner and
 * the layouts that hold it. */
export const EventRow = memo(function EventRow(props: { row: Row; scope: string | null; now: number; ownerOf?: SessionsPayload; marks?: readonly LayoutMark[] | undefined }) {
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
