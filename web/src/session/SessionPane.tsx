// A session tab: its title row and menu, the Views toggles with their side
// panels, the conversation, and the comment composer. The pane marks its
// session seen by the seen rule.
import * as Dropdown from "@radix-ui/react-dropdown-menu";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { Session, SessionsPayload } from "../contract/records";
import { useFavorite, useMarkSeen } from "../api/queries";
import { TEXTS } from "../api/texts";
import { parseQuery, parseRoute } from "../lib/address";
import { claudeSessionLink, markdownLink, sessionLink, ticketKey, ticketUrl } from "../lib/links";
import { fullDate, relativeTime, shortDate } from "../lib/time";
import { copy, openExternal, openInBrowser } from "../ui/actions";
import { StatusIcon } from "../ui/StatusIcon";
import { useNow } from "../ui/useNow";
import { Glyph } from "../workspace/glyphs";
import { useWorkspace } from "../workspace/context";
import { CommentItem } from "./CommentItem";
import { Composer } from "./Composer";
import { keyHint } from "../lib/keys";
import { Conversation } from "./Conversation";
import { useUndoKey } from "./data";
import { useSeenRule } from "./useSeenRule";

const PANE_TEXTS = {
  running: "Running",
  waiting: "Waiting for you",
  activeSince: (r: string) => ` · active ${r}`,
  active: (r: string) => `Active ${r}`,
  lastActivity: (d: string) => `Last activity ${d}`,
  created: (d: string) => `Created ${d}`,
  openInClaude: "Open in Claude",
  addFavorite: "Add to favorites",
  removeFavorite: "Remove from favorites",
  copy: "Copy",
  copyLink: "Copy link",
  copyId: "Copy ID",
  copyTitle: "Copy title",
  copyMarkdown: "Copy Markdown link",
  close: "Close",
  views: "Views",
  comments: "Comments",
  outputs: "Outputs",
  closePanel: (title: string) => `Close ${title.toLowerCase()}`,
  closeTip: "Close (Esc)",
  open: "Open",
  resolved: "Resolved",
  noOpen: "No open comments.",
  noResolved: "No resolved comments.",
  hintResolve: "resolve",
  hintSend: "add & send",
} as const;

const SIDE_BY_SIDE_PX = 640;

type Panel = "comments" | "outputs" | null;

function useWidth(ref: React.RefObject<HTMLElement | null>): number {
  const [w, setW] = useState(0);
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    const o = new ResizeObserver((es) => setW(es[0]!.contentRect.width));
    o.observe(el);
    return () => o.disconnect();
  }, [ref]);
  return w;
}

export function SessionPane({ id, visible }: { id: string; visible: boolean }) {
  const { payload, scope, address, closeTab } = useWorkspace();
  const pane = useRef<HTMLDivElement>(null);
  const session = payload?.sessions.find((s) => s.id === id);
  const markSeen = useMarkSeen(scope);
  const mark = useCallback((sessionId: string) => void markSeen([sessionId]), [markSeen]);
  useSeenRule(pane, visible ? session : undefined, mark);
  useUndoKey();
  const now = useNow();
  const [panel, setPanel] = useState<Panel>(null);
  const width = useWidth(pane);
  const jump = useRef<((messageId: string) => void) | null>(null);

  // Arrival parameters of the address, when it is this session's.
  const arrival = useMemo(() => {
    const [path, search = ""] = address.split("?");
    const route = parseRoute(path!);
    if (route.kind !== "session" || route.id !== id) return null;
    const q = parseQuery(`?${search}`, route);
    return q.message !== null || q.prompt !== null || q.at !== null ? { message: q.message, prompt: q.prompt, at: q.at } : null;
  }, [address, id]);

  useEffect(() => {
    if (panel === null) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape" && !e.defaultPrevented && !document.querySelector("[role=menu]")) setPanel(null);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [panel]);

  if (payload === undefined) return <div className="pane" aria-busy="true" />;
  if (session === undefined) return <div className="pane pane-gone">{TEXTS.sessionGone}</div>;

  const comments = payload.comments
    .filter((c) => c.target.kind === "session" && c.target.id === id)
    .sort((a, b) => (a.createdAt < b.createdAt ? 1 : a.createdAt > b.createdAt ? -1 : 0));
  const outputs = payload.artifacts
    .flatMap((a) => {
      const v = a.versions.filter((x) => x.sessionId === id).sort((x, y) => (x.at < y.at ? 1 : -1))[0];
      return v ? [{ artifact: a, at: v.at }] : [];
    })
    .sort((a, b) => (a.at < b.at ? 1 : -1));
  const narrow = width > 0 && width < SIDE_BY_SIDE_PX;
  const showMessage = (messageId: string) => {
    if (narrow) setPanel(null);
    jump.current?.(messageId);
  };

  return (
    <div className={`session-pane${panel && !narrow ? " with-panel" : ""}`} ref={pane} data-session-pane={id}>
      <header className="pane-head">
        <h2 className="pane-heading" tabIndex={-1} data-pane-title="">
          <SessionMenu session={session} payload={payload} now={now} onClose={() => closeTab(`/sessions/${id}`)} />
        </h2>
        <div className="views" role="toolbar" aria-label={PANE_TEXTS.views}>
          <button type="button" className="view-toggle" aria-pressed={panel === "comments"} onClick={() => setPanel(panel === "comments" ? null : "comments")}>
            <span>{PANE_TEXTS.comments}</span><span className="view-count">{comments.length}</span>
          </button>
          {outputs.length > 0 && (
            <button type="button" className="view-toggle" aria-pressed={panel === "outputs"} onClick={() => setPanel(panel === "outputs" ? null : "outputs")}>
              <span>{PANE_TEXTS.outputs}</span><span className="view-count">{outputs.length}</span>
            </button>
          )}
        </div>
      </header>
      <div className="pane-body">
        {!(panel && narrow) && (
          <div className="pane-main">
            <Conversation session={session} arrival={arrival} visible={visible} jumpRef={jump} />
            <Composer target={{ kind: "session", id }} scope={scope} canSend />
          </div>
        )}
        {panel === "comments" && (
          <CommentsPanel comments={comments} payload={payload} session={session} now={now} onClose={() => setPanel(null)} onShowMessage={showMessage} />
        )}
        {panel === "outputs" && (
          <SidePanel title={PANE_TEXTS.outputs} onClose={() => setPanel(null)}>
            <ul className="outputs">
              {outputs.map(({ artifact, at }) => (
                <li key={artifact.url}>
                  <a href={artifact.url} target="_blank" rel="noopener noreferrer" onClick={(e) => { e.preventDefault(); openInBrowser(artifact.url); }}>
                    <span className="row-title">{artifact.title}</span>
                    <time className="row-time" dateTime={at} title={fullDate(at)}>{relativeTime(at, now)}</time>
                  </a>
                </li>
              ))}
            </ul>
          </SidePanel>
        )}
      </div>
    </div>
  );
}

function SidePanel({ title, actions, onClose, children }: { title: string; actions?: React.ReactNode; onClose: () => void; children: React.ReactNode }) {
  return (
    <section className="side-panel" aria-label={title}>
      <header className="side-panel-head">
        <h3>{title}</h3>
        <div className="side-panel-actions">{actions}</div>
        <button type="button" className="icon-button small" aria-label={PANE_TEXTS.closePanel(title)} title={PANE_TEXTS.closeTip} onClick={onClose}>
          <Glyph.Close />
        </button>
      </header>
      <div className="side-panel-body">{children}</div>
    </section>
  );
}

function CommentsPanel({ comments, payload, session, now, onClose, onShowMessage }: {
  comments: SessionsPayload["comments"]; payload: SessionsPayload; session: Session; now: number; onClose: () => void; onShowMessage: (id: string) => void;
}) {
  const { scope } = useWorkspace();
  const [state, setState] = useState<"open" | "resolved">("open");
  const open = comments.filter((c) => c.resolvedAt == null);
  const resolved = comments.filter((c) => c.resolvedAt != null);
  const shown = state === "open" ? open : resolved;
  const sentBy = new Map(payload.sessionMessages.map((m) => [m.commentId, m]));
  return (
    <SidePanel
      title={PANE_TEXTS.comments}
      onClose={onClose}
      actions={
        <>
          <button type="button" className="chip" aria-pressed={state === "open"} onClick={() => setState("open")}>
            {PANE_TEXTS.open} <span className="chip-count">{open.length}</span>
          </button>
          <button type="button" className="chip" aria-pressed={state === "resolved"} onClick={() => setState("resolved")}>
            {PANE_TEXTS.resolved} <span className="chip-count">{resolved.length}</span>
          </button>
        </>
      }
    >
      {shown.length === 0 ? (
        <p className="panel-empty">{state === "open" ? PANE_TEXTS.noOpen : PANE_TEXTS.noResolved}</p>
      ) : (
        <ul className="comment-list">
          {shown.map((c) => (
            <CommentItem key={c.id} comment={c} scope={scope} now={now} sent={sentBy.get(c.id)} status={session.status} onShowMessage={onShowMessage} />
          ))}
        </ul>
      )}
      <p className="panel-hint"><kbd>E</kbd> {PANE_TEXTS.hintResolve} · <kbd>{keyHint(["mod", "shift"], "↵")}</kbd> {PANE_TEXTS.hintSend}</p>
    </SidePanel>
  );
}

function SessionMenu({ session, payload, now, onClose }: { session: Session; payload: SessionsPayload; now: number; onClose: () => void }) {
  const { scope } = useWorkspace();
  const setFavorite = useFavorite(scope);
  const environment = payload.environments.find((e) => e.id === session.environmentId);
  const key = ticketKey(session.title);
  const activity =
    session.status === "running" || session.status === "waiting"
      ? (session.status === "running" ? PANE_TEXTS.running : PANE_TEXTS.waiting) + PANE_TEXTS.activeSince(relativeTime(session.lastActivityAt, now))
      : PANE_TEXTS.active(relativeTime(session.lastActivityAt, now));
  const items: { letter: string; run: () => void }[] = [
    { letter: "o", run: () => openExternal(claudeSessionLink(session.id)) },
    { letter: "f", run: () => void setFavorite(session.id, !session.favorite) },
  ];
  const [open, setOpen] = useState(false);
  return (
    <Dropdown.Root open={open} onOpenChange={setOpen}>
      <Dropdown.Trigger asChild>
        <button type="button" className="pane-title-button">
          <StatusIcon session={session} />
          <span className="pane-title-text">{session.title}</span>
          <Glyph.Caret />
        </button>
      </Dropdown.Trigger>
      <Dropdown.Portal>
        <Dropdown.Content
          className="menu"
          align="start"
          sideOffset={4}
          onKeyDown={(e) => {
            const item = items.find((i) => i.letter === e.key.toLowerCase());
            if (item && !e.metaKey && !e.ctrlKey && !e.altKey) {
              e.preventDefault();
              item.run();
              setOpen(false);
            }
          }}
        >
          <div className="menu-facts">
            <p title={PANE_TEXTS.lastActivity(fullDate(session.lastActivityAt))}>{activity}</p>
            <p className="menu-item-line">{session.folder}</p>
            {environment && environment.name !== session.folder && <p className="menu-item-line">{environment.name}</p>}
            {session.createdAt && (
              <p className="menu-item-line" title={PANE_TEXTS.created(fullDate(session.createdAt))}>{PANE_TEXTS.created(shortDate(session.createdAt))}</p>
            )}
          </div>
          <Dropdown.Separator className="menu-separator" />
          <Dropdown.Item className="menu-item" onSelect={items[0]!.run}>
            <span className="menu-item-text">{PANE_TEXTS.openInClaude}</span><kbd>O</kbd>
          </Dropdown.Item>
          <Dropdown.Item className="menu-item" onSelect={items[1]!.run}>
            <span className="menu-item-text">{session.favorite ? PANE_TEXTS.removeFavorite : PANE_TEXTS.addFavorite}</span><kbd>F</kbd>
          </Dropdown.Item>
          <Dropdown.Sub>
            <Dropdown.SubTrigger className="menu-item"><span className="menu-item-text">{PANE_TEXTS.copy}</span></Dropdown.SubTrigger>
            <Dropdown.Portal>
              <Dropdown.SubContent className="menu" sideOffset={4}>
                <Dropdown.Item className="menu-item" onSelect={() => void copy(sessionLink(session.id), "Link")}>{PANE_TEXTS.copyLink}</Dropdown.Item>
                <Dropdown.Item className="menu-item" onSelect={() => void copy(session.id, "ID")}>{PANE_TEXTS.copyId}</Dropdown.Item>
                <Dropdown.Item className="menu-item" onSelect={() => void copy(session.title, "Title")}>{PANE_TEXTS.copyTitle}</Dropdown.Item>
                <Dropdown.Item className="menu-item" onSelect={() => void copy(markdownLink(session.title, sessionLink(session.id)), "Markdown link")}>
                  {PANE_TEXTS.copyMarkdown}
                </Dropdown.Item>
              </Dropdown.SubContent>
            </Dropdown.Portal>
          </Dropdown.Sub>
          {key !== null &&
            payload.ticketLinks.map((t) => (
              <Dropdown.Item key={t.url} className="menu-item" onSelect={() => openInBrowser(ticketUrl(t.url, key))}>
                {`${key} · ${t.label}`}
              </Dropdown.Item>
            ))}
          <Dropdown.Separator className="menu-separator" />
          <Dropdown.Item className="menu-item" onSelect={onClose}>{PANE_TEXTS.close}</Dropdown.Item>
        </Dropdown.Content>
      </Dropdown.Portal>
    </Dropdown.Root>
  );
}
