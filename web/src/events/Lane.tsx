// One item's lane of the timeline.
import { memo, useMemo } from "react";
import type { SessionsPayload } from "../contract/records";
import { daySummary } from "./format";
import { ItemIcon, titleOrGone } from "./items";
import { marksOf, place, type Card, type Mark, type Scale } from "./model";

/** One owner's lane: its title button and its marks. */
export const Lane = memo(function Lane(props: {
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
