// "Since you were away": the live states, then the sessions finished with
// something unseen, each with its way to be marked as seen.
import { useState } from "react";
import { useMarkSeen } from "../api/queries";
import type { SessionsPayload } from "../contract/records";
import { Tip } from "../ui/Tip";
import { awayText, hhmm, sinceText } from "./format";
import { ItemIcon, openItem } from "./items";
import { FINISHED_SHOWN, type AwayEntry } from "./model";
import { SeenInfo } from "./SeenInfo";

export function AwaySection({ entries, payload, scope, now }: { entries: AwayEntry[]; payload: SessionsPayload; scope: string | null; now: number }) {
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
