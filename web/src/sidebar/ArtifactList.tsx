// The artifacts list: rows with their versions on demand.
import * as ContextMenu from "@radix-ui/react-context-menu";
import { useState } from "react";
import { VersionList } from "../artifact/VersionList";
import type { Artifact, Session } from "../contract/records";
import { artifactPath, href } from "../lib/address";
import { dragData } from "../lib/drop";
import { artifactId, claudeArtifactLink, markdownLink } from "../lib/links";
import { fullDate, relativeTime } from "../lib/time";
import { copy, openExternal, openInBrowser } from "../ui/actions";
import { Icon } from "../ui/icons";
import { GroupSection } from "./GroupSection";
import { newestVersion, type ArtifactGroup } from "./lists";
import { T } from "./texts";

interface Props {
  groups: ArtifactGroup[];
  sessions: ReadonlyMap<string, Session>;
  selected: string | null;
  scope: string | null;
  now: number;
  onOpen: (url: string) => void;
  onOpenSession: (id: string) => void;
  groupOpen: (id: string) => boolean;
  onGroupToggle: (id: string, open: boolean) => void;
}

export function ArtifactList(props: Props) {
  return (
    <>
      {props.groups.map((g) => (
        <GroupSection key={g.id} name={g.name} count={g.artifacts.length} open={props.groupOpen(g.id)} onToggle={() => props.onGroupToggle(g.id, !props.groupOpen(g.id))}>
          <ul role="list" className="rows">
            {g.artifacts.map((a) => (
              <ArtifactRow key={a.url} artifact={a} {...props} />
            ))}
          </ul>
        </GroupSection>
      ))}
    </>
  );
}

function ArtifactRow({ artifact: a, sessions, selected, scope, now, onOpen, onOpenSession }: Props & { artifact: Artifact }) {
  const [history, setHistory] = useState(false);
  const newest = newestVersion(a);
  return (
    <li role="none">
      <ContextMenu.Root>
        <ContextMenu.Trigger asChild>
          <div className="row" aria-current={selected === artifactId(a.url) ? "page" : undefined}>
            <button type="button" className="row-toggle" aria-label={history ? T.hideHistory : T.showHistory} aria-expanded={history} onClick={() => setHistory(!history)}>
              <Icon.Chevron />
            </button>
            <a
              className="row-main"
              href={href(artifactPath(artifactId(a.url)), scope, { tab: "artifacts" })}
              title={a.title}
              draggable
              onDragStart={(e) => {
                for (const [type, value] of Object.entries(dragData(a.title, a.url))) e.dataTransfer.setData(type, value);
                e.dataTransfer.effectAllowed = "copyLink";
              }}
              onClick={(e) => {
                if (e.button !== 0 || e.metaKey || e.ctrlKey || e.shiftKey || e.altKey) return;
                e.preventDefault();
                onOpen(a.url);
              }}
            >
              <Icon.Artifact />
              <span className={`row-title${a.deleted ? " struck" : ""}`}>{a.title}</span>
            </a>
            {a.deleted && <span className="badge">{T.deleted}</span>}
            {newest?.version != null && <span className="row-version">v{newest.version}</span>}
            <span className="row-time" title={T.lastUpdated(fullDate(a.updatedAt))}>{relativeTime(a.updatedAt, now)}</span>
          </div>
        </ContextMenu.Trigger>
        <ContextMenu.Portal>
          <ContextMenu.Content className="menu">
            <ContextMenu.Item className="menu-item" onSelect={() => openExternal(claudeArtifactLink(a.url))}>{T.openInClaude}</ContextMenu.Item>
            <ContextMenu.Item className="menu-item" onSelect={() => openInBrowser(a.url)}>{T.openInBrowser}</ContextMenu.Item>
            <ContextMenu.Separator className="menu-separator" />
            <ContextMenu.Item className="menu-item" onSelect={() => void copy(a.url, "Link")}>{T.copyLink}</ContextMenu.Item>
            <ContextMenu.Item className="menu-item" onSelect={() => void copy(a.title, "Title")}>{T.copyTitle}</ContextMenu.Item>
            <ContextMenu.Item className="menu-item" onSelect={() => void copy(markdownLink(a.title, a.url), "Markdown link")}>{T.copyMarkdown}</ContextMenu.Item>
          </ContextMenu.Content>
        </ContextMenu.Portal>
      </ContextMenu.Root>
      {history && <VersionList artifact={a} sessions={sessions} scope={scope} onOpenSession={onOpenSession} />}
    </li>
  );
}
