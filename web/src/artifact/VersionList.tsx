// An artifact's published versions, newest first, as the artifacts list and
// the artifact pane show them: a version whose session Claude Desktop lists
// links to that session.
import type { Artifact, Session } from "../contract/records";
import { href, sessionPath } from "../lib/address";
import { fullDate, shortDate } from "../lib/time";
import { versionsNewestFirst } from "../sidebar/lists";
import { T } from "../sidebar/texts";

interface Props {
  artifact: Artifact;
  sessions: ReadonlyMap<string, Session>;
  scope: string | null;
  onOpenSession: (id: string) => void;
}

export function VersionList({ artifact, sessions, scope, onOpenSession }: Props) {
  return (
    <ul role="list" className="rows versions">
      {versionsNewestFirst(artifact).map((v, i) => {
        const s = v.sessionId === null ? undefined : sessions.get(v.sessionId);
        const content = <VersionRowContent version={v} session={s} />;
        return (
          <li key={`${v.at}-${i}`} role="none">
            {s ? (
              <a className="row version-row" href={href(sessionPath(s.id), scope, { tab: "sessions" })} onClick={(e) => {
                if (e.button !== 0 || e.metaKey || e.ctrlKey || e.shiftKey || e.altKey) return;
                e.preventDefault();
                onOpenSession(s.id);
              }}>{content}</a>
            ) : (
              <div className="row version-row">{content}</div>
            )}
          </li>
        );
      })}
    </ul>
  );
}

/** One published version of an artifact: its number, the session that
 * published it with that session's state, and when. */
function VersionRowContent({ version: v, session: s }: { version: Artifact["versions"][number]; session: Session | undefined }) {
  const badge = s?.status === "running" ? T.runningBadge : s?.status === "waiting" ? T.waitingBadge : null;
  return (
    <>
      <span className="row-version">{v.version === null ? "–" : `v${v.version}`}</span>
      <span className="row-title">{s?.title ?? T.sessionNotInClaude}</span>
      {badge && <span className={`badge badge-${s!.status}`}>{badge}</span>}
      <span className="row-time" title={`${T.published} ${fullDate(v.at)}`}>{T.published} {shortDate(v.at)}</span>
    </>
  );
}
