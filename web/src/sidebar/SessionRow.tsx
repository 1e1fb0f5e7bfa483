// One session in a list, with its children when expanded.
import { memo } from "react";
import type { Session } from "../contract/records";
import { dragData } from "../lib/drop";
import { sessionLink } from "../lib/links";
import { fullDate, relativeTime } from "../lib/time";
import { Icon } from "../ui/icons";
import type { Node } from "./lists";
import { T } from "./texts";

/** What the rows of a group share. The actions are called as they are when
 * the user acts, not as they were when the row was drawn: a row that would
 * draw the same is not drawn again. */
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

interface Props {
  node: Node;
  depth: number;
  ctx: RowContext;
}

/** Whether a row, and the children it shows, would draw as before. A change
 * of a display option rebuilds every node; most rows stay as they were. */
function drawsAlike(x: Node, y: Node, a: RowContext, b: RowContext): boolean {
  const id = x.session.id;
  if (x.session !== y.session || x.children.length !== y.children.length) return false;
  if ((a.selected === id) !== (b.selected === id) || a.hrefOf(id) !== b.hrefOf(id)) return false;
  if (x.children.length === 0) return true;
  const open = a.expanded(id);
  if (open !== b.expanded(id)) return false;
  return !open || x.children.every((c, i) => drawsAlike(c, y.children[i]!, a, b));
}

const sameRow = (a: Props, b: Props) =>
  a.depth === b.depth && a.ctx.groupId === b.ctx.groupId && a.ctx.now === b.ctx.now && drawsAlike(a.node, b.node, a.ctx, b.ctx);

function statusDot(s: Session): string | null {
  if (s.status === "waiting") return T.waiting;
  if (s.status === "running") return T.running;
  if (s.unread) return T.unread;
  return null;
}

export const SessionRow = memo(function SessionRow({ node, depth, ctx }: Props) {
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
}, sameRow);
