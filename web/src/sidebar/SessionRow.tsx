// One session in a list, with its children when expanded.
import type { Session } from "../contract/records";
import { dragData } from "../lib/drop";
import { sessionLink } from "../lib/links";
import { fullDate, relativeTime } from "../lib/time";
import { Icon } from "../ui/icons";
import type { Node } from "./lists";
import { T } from "./texts";

export interface RowContext {
  groupId: string;
  selected: string | null;
  now: number;
  expanded: (sessionId: string) => boolean;
  onToggle: (sessionId: string, open: boolean) => void;
  onOpen: (sessionId: string) => void;
  hrefOf: (sessionId: string) => string;
  onFavorite: (sessionId: string, on: boolean) => void;
}

function statusDot(s: Session): string | null {
  if (s.status === "waiting") return T.waiting;
  if (s.status === "running") return T.running;
  if (s.unread) return T.unread;
  return null;
}

export function SessionRow({ node, depth, ctx }: { node: Node; depth: number; ctx: RowContext }) {
  const s = node.session;
  const hasChildren = node.children.length > 0;
  const open = hasChildren && ctx.expanded(s.id);
  const dot = statusDot(s);
  return (
    <li role="none">
          <div className="row" data-session-id={s.id} style={{ paddingInlineStart: `calc(var(--space-2) + ${depth} * var(--indent))` }} aria-current={ctx.selected === s.id ? "page" : undefined}>
            {hasChildren ? (
              <button
                type="button"
                className="row-toggle"
                aria-label={open ? T.collapse : T.expand}
                aria-expanded={open}
                onClick={() => ctx.onToggle(s.id, !open)}
              >
                <Icon.Chevron />
              </button>
            ) : (
              <span className="row-toggle-space" />
            )}
            <a
              className={`row-main${s.unread ? " unread" : ""}`}
              href={ctx.hrefOf(s.id)}
              title={s.title}
              draggable
              onDragStart={(e) => {
                for (const [type, value] of Object.entries(dragData(s.title, sessionLink(s.id)))) e.dataTransfer.setData(type, value);
                e.dataTransfer.effectAllowed = "copyLink";
              }}
              onClick={(e) => {
                if (e.button !== 0 || e.metaKey || e.ctrlKey || e.shiftKey || e.altKey) return;
                e.preventDefault();
                ctx.onOpen(s.id);
              }}
            >
              <span className="row-title">{s.title}</span>
            </a>
            {s.favorite && (
              <span className="row-star" role="img" aria-label={T.favorite}><Icon.Star /></span>
            )}
            {s.pins > 0 && (
              <span className="row-pins" role="img" aria-label={T.pinned(s.pins)}>
                <Icon.Pin /><span aria-hidden="true">{s.pins}</span>
              </span>
            )}
            <span className="row-time" title={T.lastActivity(fullDate(s.lastActivityAt))}>{relativeTime(s.lastActivityAt, ctx.now)}</span>
            <span className={`status-dot${dot ? ` dot-${s.status === "idle" || s.status === "unknown" ? "unread" : s.status}` : ""}`}
              role={dot ? "img" : undefined} aria-label={dot ?? undefined} />
          </div>
      {open && (
        <ul role="list" className="rows">
          {node.children.map((c) => (
            <SessionRow key={c.session.id} node={c} depth={depth + 1} ctx={ctx} />
          ))}
        </ul>
      )}
    </li>
  );
}
