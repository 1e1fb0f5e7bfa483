// An artifact tab: its header with the latest version and the Open menu, the
// deleted notice, its versions and its comments with a composer (no send).
import * as Dropdown from "@radix-ui/react-dropdown-menu";
import { useState } from "react";
import { TEXTS } from "../api/texts";
import { href, sessionPath } from "../lib/address";
import { artifactId, claudeArtifactLink } from "../lib/links";
import { fullDate, relativeTime } from "../lib/time";
import { newestVersion } from "../sidebar/lists";
import { openExternal, openInBrowser } from "../ui/actions";
import { Icon } from "../ui/icons";
import { useNow } from "../ui/useNow";
import { CommentItem } from "../session/CommentItem";
import { Composer } from "../session/Composer";
import { useUndoKey } from "../session/data";
import { Glyph } from "../workspace/glyphs";
import { VersionList } from "./VersionList";
import { useWorkspace } from "../workspace/context";

const ARTIFACT_TEXTS = {
  deleted: "deleted",
  latest: "Latest version",
  updated: (r: string) => `Updated ${r}`,
  lastUpdated: (d: string) => `Last updated ${d}`,
  open: "Open",
  openInClaude: "Open in Claude Desktop",
  openInBrowser: "Open in browser",
  deletedNotice: "Deleted after its last publish; its link no longer works.",
  versions: "Versions",
  comments: "Comments",
  showEarlier: (n: number) => `Show ${n} earlier ${n === 1 ? "comment" : "comments"}`,
  hideEarlier: "Hide earlier comments",
  noComments: "No comments yet.",
} as const;

const FOLD_FROM = 6;
const SHOWN_FOLDED = 3;

export function ArtifactPane({ id }: { id: string }) {
  const { payload, scope, open } = useWorkspace();
  const now = useNow();
  const [unfolded, setUnfolded] = useState(false);
  useUndoKey();
  if (payload === undefined) return <div className="pane" aria-busy="true" />;
  const artifact = payload.artifacts.find((a) => artifactId(a.url) === id);
  if (artifact === undefined) return <div className="pane pane-gone">{TEXTS.artifactGone}</div>;

  const newest = newestVersion(artifact);
  const sessions = new Map(payload.sessions.map((s) => [s.id, s]));
  const comments = payload.comments
    .filter((c) => c.target.kind === "artifact" && c.target.url === artifact.url)
    .sort((a, b) => (a.createdAt < b.createdAt ? 1 : a.createdAt > b.createdAt ? -1 : 0));
  const folded = comments.length >= FOLD_FROM && !unfolded;
  const shown = folded ? comments.slice(0, SHOWN_FOLDED) : comments;
  const sentBy = new Map(payload.sessionMessages.map((m) => [m.commentId, m]));

  return (
    <div className="pane artifact-pane">
      <header className="artifact-head">
        <h2 className="pane-title" tabIndex={-1} data-pane-title="">
          <Icon.Artifact />
          <span className={artifact.deleted ? "struck" : undefined}>{artifact.title}</span>
        </h2>
        <p className="artifact-facts">
          {artifact.deleted && <span className="badge">{ARTIFACT_TEXTS.deleted}</span>}
          {newest?.version != null && <span>{ARTIFACT_TEXTS.latest} <strong>v{newest.version}</strong></span>}
          <span title={ARTIFACT_TEXTS.lastUpdated(fullDate(artifact.updatedAt))}>{ARTIFACT_TEXTS.updated(relativeTime(artifact.updatedAt, now))}</span>
        </p>
        <Dropdown.Root>
          <Dropdown.Trigger asChild>
            <button type="button" className="button">{ARTIFACT_TEXTS.open} <Glyph.Caret /></button>
          </Dropdown.Trigger>
          <Dropdown.Portal>
            <Dropdown.Content className="menu" align="end" sideOffset={4}>
              <Dropdown.Item className="menu-item" onSelect={() => openExternal(claudeArtifactLink(artifact.url))}>{ARTIFACT_TEXTS.openInClaude}</Dropdown.Item>
              <Dropdown.Item className="menu-item" onSelect={() => openInBrowser(artifact.url)}>{ARTIFACT_TEXTS.openInBrowser}</Dropdown.Item>
            </Dropdown.Content>
          </Dropdown.Portal>
        </Dropdown.Root>
      </header>
      {artifact.deleted && <p className="notice deleted-notice" role="note">{ARTIFACT_TEXTS.deletedNotice}</p>}

      <section aria-label={ARTIFACT_TEXTS.versions}>
        <h3 className="section-title">{ARTIFACT_TEXTS.versions} <span className="group-count">{artifact.versions.length}</span></h3>
        <VersionList artifact={artifact} sessions={sessions} scope={scope} onOpenSession={(sessionId) => open(href(sessionPath(sessionId), scope))} />
      </section>

      <section aria-label={ARTIFACT_TEXTS.comments}>
        {comments.length > 0 && <h3 className="section-title">{ARTIFACT_TEXTS.comments} <span className="group-count">{comments.length}</span></h3>}
        {comments.length === 0 ? (
          <p className="panel-empty">{ARTIFACT_TEXTS.noComments}</p>
        ) : (
          <>
            <ul className={`comment-list${unfolded ? " comment-list-scroll" : ""}`}>
              {shown.map((c) => (
                <CommentItem key={c.id} comment={c} scope={scope} now={now} sent={sentBy.get(c.id)} status={undefined} />
              ))}
            </ul>
            {comments.length >= FOLD_FROM && (
              <button type="button" className="link-button" onClick={() => setUnfolded(!unfolded)}>
                {unfolded ? ARTIFACT_TEXTS.hideEarlier : ARTIFACT_TEXTS.showEarlier(comments.length - SHOWN_FOLDED)}
              </button>
            )}
          </>
        )}
        <Composer target={{ kind: "artifact", url: artifact.url }} scope={scope} canSend={false} />
      </section>
    </div>
  );
}
