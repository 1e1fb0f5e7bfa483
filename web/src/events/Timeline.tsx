// The chosen day as a timeline: one lane per item, the hours above, the away
// band and the present time over them, and the chosen mark's details below.
import { useMemo, useState } from "react";
import type { SessionsPayload } from "../contract/records";
import { hhmm } from "./format";
import { isListed } from "./items";
import { Lane } from "./Lane";
import { cardsOf, place, timelineScale, type Mark } from "./model";
import { openRow } from "./openRow";
import { OwnerLabel } from "./OwnerLabel";
import { ownerKey, type Row } from "./record";
import { RevealMarker } from "./RevealMarker";
import { useRevealed } from "./useRevealed";

export function Timeline(props: {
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
