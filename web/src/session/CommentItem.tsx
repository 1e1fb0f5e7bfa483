// One comment: its text, files and link chips, the meta line, its actions,
// editing in place, and for a sent session comment the reply under it.
import * as Dropdown from "@radix-ui/react-dropdown-menu";
import { useState } from "react";
import type { Comment, SessionMessage, SessionStatus } from "../contract/records";
import { commentBodyOk } from "../lib/limits";
import { claudeSessionLink, itemLink } from "../lib/links";
import { fullDate, relativeTime } from "../lib/time";
import { Markdown } from "../markdown/Markdown";
import { fileUrl } from "../markdown/Attachment";
import { copy, openExternal } from "../ui/actions";
import { Glyph } from "../workspace/glyphs";
import { CommentField } from "./CommentField";
import { Thumbnail } from "./Composer";
import { useReply } from "../api/reply";
import { useCommentWrites } from "./data";
import { chipOf, isImageName, replyState, replyText, splitBody } from "./rules";
import { CONVERSATION_TEXTS } from "./conversationTexts";

const ITEM_TEXTS = {
  actions: "Comment actions",
  resolve: "Resolve",
  reopen: "Reopen",
  send: "Send to Claude Code",
  sendAgain: "Send to Claude Code again",
  edit: "Edit comment",
  save: "Save",
  more: "More actions",
  moreTip: "Copy, delete",
  copy: "Copy",
  copyText: "Text",
  copyLink: "Link to what it is about",
  del: "Delete",
  resolved: "Resolved",
  resolvedTip: (d: string) => `Resolved ${d}`,
  edited: "edited",
  editedTip: (d: string) => `Edited ${d}`,
  sent: (r: string) => `Sent ${r}`,
  sentTip: (d: string) => `Sent to Claude Code ${d}. Open the session in Claude Desktop.`,
  moreLinks: (n: number) => `+${n} more ${n === 1 ? "link" : "links"}`,
  fewerLinks: "Show fewer links",
  claude: "Claude",
  working: "working",
  soFar: (n: number) => ` · ${n === 1 ? "1 tool call" : `${n} tool calls`} so far`,
  replied: "replied",
  finished: "finished",
  fullReply: "Show full reply",
  less: "Show less",
  showInConversation: "Show in Conversation",
  openInClaude: "Open in Claude",
} as const;

const CHIPS_SHOWN = 3;

interface Props {
  comment: Comment;
  scope: string | null;
  now: number;
  sent: SessionMessage | undefined;
  status: SessionStatus | undefined;
  /** In a session pane: scrolls the conversation to a message. */
  onShowMessage?: (messageId: string) => void;
}

export function CommentItem({ comment, scope, now, sent, status, onShowMessage }: Props) {
  const writes = useCommentWrites(scope);
  const [editing, setEditing] = useState(false);
  const resolved = comment.resolvedAt != null;
  const isSession = comment.target.kind === "session";
  const targetLink = itemLink(comment.target);
  const toggle = () => void writes.setResolved([comment.id], !resolved);

  if (editing) return <EditForm comment={comment} onDone={() => setEditing(false)} save={writes.edit} />;

  return (
    <li
      className={`comment${resolved ? " comment-resolved" : ""}`}
      tabIndex={0}
      aria-label={`Comment ${relativeTime(comment.createdAt, now)}`}
      onKeyDown={(e) => {
        if (e.target === e.currentTarget && e.key.toLowerCase() === "e" && !e.metaKey && !e.ctrlKey && !e.altKey) {
          e.preventDefault();
          toggle();
        }
      }}
    >
      <CommentContent comment={comment} />
      <div className="comment-foot">
        <p className="comment-meta">
          {resolved && (
            <span className="comment-resolved-mark" title={ITEM_TEXTS.resolvedTip(fullDate(comment.resolvedAt!))}>
              <Glyph.Check /> {ITEM_TEXTS.resolved}
            </span>
          )}
          <time dateTime={comment.createdAt} title={fullDate(comment.createdAt)}>{relativeTime(comment.createdAt, now)}</time>
          {comment.editedAt && <span title={ITEM_TEXTS.editedTip(fullDate(comment.editedAt))}>{ITEM_TEXTS.edited}</span>}
          {sent && comment.target.kind === "session" && (
            <a href={claudeSessionLink(comment.target.id)} title={ITEM_TEXTS.sentTip(fullDate(sent.sentAt))}>
              {ITEM_TEXTS.sent(relativeTime(sent.sentAt, now))}
            </a>
          )}
        </p>
        <div className="comment-actions" role="toolbar" aria-label={ITEM_TEXTS.actions}>
          <button type="button" className="icon-button small" aria-label={resolved ? ITEM_TEXTS.reopen : ITEM_TEXTS.resolve}
            title={`${resolved ? ITEM_TEXTS.reopen : ITEM_TEXTS.resolve} (E)`} onClick={toggle}>
            {resolved ? <Glyph.Reopen /> : <Glyph.Check />}
          </button>
          {isSession && (
            <button type="button" className="icon-button small" aria-label={sent ? ITEM_TEXTS.sendAgain : ITEM_TEXTS.send}
              title={sent ? ITEM_TEXTS.sendAgain : ITEM_TEXTS.send} onClick={() => void writes.send(comment.id)}>
              <Glyph.Send />
            </button>
          )}
          <button type="button" className="icon-button small" aria-label={ITEM_TEXTS.edit} title={ITEM_TEXTS.edit} onClick={() => setEditing(true)}>
            <Glyph.Pencil />
          </button>
          <Dropdown.Root>
            <Dropdown.Trigger asChild>
              <button type="button" className="icon-button small" aria-label={ITEM_TEXTS.more} title={ITEM_TEXTS.moreTip}><Glyph.More /></button>
            </Dropdown.Trigger>
            <Dropdown.Portal>
              <Dropdown.Content className="menu" align="end" sideOffset={4}>
                <Dropdown.Sub>
                  <Dropdown.SubTrigger className="menu-item">{ITEM_TEXTS.copy}</Dropdown.SubTrigger>
                  <Dropdown.Portal>
                    <Dropdown.SubContent className="menu" sideOffset={4}>
                      <Dropdown.Item className="menu-item" onSelect={() => void copy(comment.body, "Comment")}>{ITEM_TEXTS.copyText}</Dropdown.Item>
                      <Dropdown.Item className="menu-item" onSelect={() => void copy(targetLink, "Link")}>{ITEM_TEXTS.copyLink}</Dropdown.Item>
                    </Dropdown.SubContent>
                  </Dropdown.Portal>
                </Dropdown.Sub>
                <Dropdown.Item className="menu-item" onSelect={() => void writes.remove(comment.id)}>{ITEM_TEXTS.del}</Dropdown.Item>
              </Dropdown.Content>
            </Dropdown.Portal>
          </Dropdown.Root>
        </div>
      </div>
      {sent && comment.target.kind === "session" && (
        <Reply scope={scope} comment={comment} sent={sent} status={status} now={now} onShowMessage={onShowMessage} />
      )}
    </li>
  );
}

/** A comment's content: its text lines, its files (thumbnails for images)
 * and its bare URL lines as link chips. Shown the same in a session pane,
 * an artifact pane and the comments window. */
export function CommentContent({ comment }: { comment: Comment }) {
  const [allLinks, setAllLinks] = useState(false);
  const { text, links } = splitBody(comment.body);
  const shownLinks = allLinks ? links : links.slice(0, CHIPS_SHOWN);
  return (
    <>
      {text !== "" && <p className="comment-text">{text}</p>}
      {comment.files && comment.files.length > 0 && (
        <ul className="comment-files">
          {comment.files.map((f) => (
            <li key={f.id + f.name}>
              {isImageName(f.name) ? <Thumbnail src={fileUrl(f)} name={f.name} /> : <a className="file-chip" href={fileUrl(f)} download={f.name} title={f.name}>{f.name}</a>}
            </li>
          ))}
        </ul>
      )}
      {links.length > 0 && (
        <div className="link-chips">
          {shownLinks.map((l, i) => {
            const c = chipOf(l);
            return (
              <a key={i} className="link-chip" href={l} target="_blank" rel="noopener noreferrer" title={l}>
                <span className="link-host">{c.host}</span>
                <span className="link-rest">{c.rest}</span>
              </a>
            );
          })}
          {links.length > CHIPS_SHOWN && (
            <button type="button" className="link-more" onClick={() => setAllLinks(!allLinks)}>
              {allLinks ? ITEM_TEXTS.fewerLinks : ITEM_TEXTS.moreLinks(links.length - CHIPS_SHOWN)}
            </button>
          )}
        </div>
      )}
    </>
  );
}

function Reply({ scope, comment, sent, status, now, onShowMessage }: { scope: string | null; comment: Comment; sent: SessionMessage; status: SessionStatus | undefined; now: number; onShowMessage?: (id: string) => void }) {
  const reply = useReply(scope, comment.id, sent.sentAt, status);
  const [full, setFull] = useState(false);
  const state = replyState(true, reply.data, status);
  if (state.kind === "none") return null;
  const sessionId = comment.target.kind === "session" ? comment.target.id : "";
  return (
    <div className="reply" aria-label={ITEM_TEXTS.claude}>
      <p className="reply-head">
        <strong>{ITEM_TEXTS.claude}</strong>{" "}
        {state.kind === "working" ? (
          <span>{ITEM_TEXTS.working}{state.toolCalls > 0 ? ITEM_TEXTS.soFar(state.toolCalls) : ""}</span>
        ) : (
          <span>
            {state.kind === "replied" ? ITEM_TEXTS.replied : ITEM_TEXTS.finished} · {relativeTime(state.message.at, now)}
            {state.toolCalls > 0 ? ` · ${CONVERSATION_TEXTS.toolCalls(state.toolCalls)}` : ""}
          </span>
        )}
      </p>
      {state.kind !== "working" && (
        <>
          {full ? (
            state.message.parts.map((p, i) => (p.kind === "text" || p.kind === "recap" ? <Markdown key={i} text={p.text} /> : null))
          ) : (
            <Markdown text={replyText(state.message)} />
          )}
          <div className="reply-links">
            <button type="button" className="link-button" onClick={() => setFull(!full)}>{full ? ITEM_TEXTS.less : ITEM_TEXTS.fullReply}</button>
            {onShowMessage && (
              <button type="button" className="link-button" onClick={() => onShowMessage(state.message.id)}>{ITEM_TEXTS.showInConversation}</button>
            )}
            <button type="button" className="link-button" onClick={() => openExternal(claudeSessionLink(sessionId))}>{ITEM_TEXTS.openInClaude}</button>
          </div>
        </>
      )}
    </div>
  );
}

function EditForm({ comment, onDone, save }: { comment: Comment; onDone: () => void; save: (id: string, body: string) => Promise<boolean> }) {
  const [text, setText] = useState(comment.body);
  const ok = commentBodyOk(text) && text.trim() !== comment.body.trim();
  const submit = async () => {
    if (ok && (await save(comment.id, text.trim()))) onDone();
  };
  return (
    <li className="comment">
      <form className="composer" aria-label={ITEM_TEXTS.edit} onSubmit={(e) => { e.preventDefault(); void submit(); }}>
        <CommentField autoFocus aria-label={ITEM_TEXTS.edit} value={text} rows={3} onChange={setText}
          onKeyDown={(e) => {
            if (e.key === "Escape") { e.preventDefault(); e.stopPropagation(); onDone(); }
            if (e.key === "Enter" && (e.metaKey || e.ctrlKey)) { e.preventDefault(); void submit(); }
          }} />
        <div className="composer-bar">
          <span className="composer-spacer" />
          <button type="submit" className="button primary" disabled={!ok}>{ITEM_TEXTS.save}</button>
        </div>
      </form>
    </li>
  );
}

