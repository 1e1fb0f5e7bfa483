// The comments window: every comment of the scope as an inbox, grouped by
// what it is about, with the selected comment in full on the right.
import * as Menu from "@radix-ui/react-dropdown-menu";
import { useEffect, useMemo, useRef, useState } from "react";
import type { Comment, SessionMessageReply, SessionsPayload } from "../contract/records";
import { TEXTS } from "../api/texts";
import { Markdown } from "../markdown/Markdown";
import { commentBodyOk } from "../lib/limits";
import { claudeSessionLink, itemLink } from "../lib/links";
import { fullDate, relativeTime, TIME_WINDOWS, type TimeWindow } from "../lib/time";
import { copy, openExternal } from "../ui/actions";
import { Icon } from "../ui/icons";
import { Tip } from "../ui/Tip";
import { useNow } from "../ui/useNow";
import { Empty } from "../events/Empty";
import { PopupFrame } from "../events/Frame";
import { isTypingTarget } from "../events/typing";
import { groupNamesOf } from "../events/groups";
import { groupSections, isListed, ItemIcon, openItem, titleOrGone, useGroupChoice, useGroups, usePopupData, itemTitle } from "../events/items";
import { CommentField } from "../session/CommentField";
import { CommentContent } from "../session/CommentItem";
import { useCommentWrites, useUndoKey } from "../session/data";
import { useReply } from "../api/reply";
import { commentGroups, commentKey, inState, keepSelection, STATES, step, targetKey, type CommentState } from "./model";
import "./comments.css";

export function CommentsWindow() {
  const { scope, payload, layouts } = usePopupData();
  const now = useNow();
  const data = payload.data;
  const [state, setState] = useState<CommentState>("open");
  const [search, setSearch] = useState("");
  const [order, setOrder] = useState<"newest" | "oldest">("newest");
  const [window_, setWindow] = useState<TimeWindow>("all");
  const choice = useGroupChoice();
  const { setResolved } = useCommentWrites(scope);
  // Command-Z (Control-Z) undoes a resolve or reopen while its toast shows.
  useUndoKey();
  const [selected, setSelected] = useState<string | null>(null);
  const formerIndex = useRef(0);

  const targets = useMemo(() => new Set((data?.comments ?? []).map(targetKey)), [data]);
  const groups = useGroups(data, layouts, targets);
  const chosenGroup = groups.find((g) => g.id === choice.group) ?? null;
  const listed = useMemo(
    () =>
      data
        ? commentGroups(data, { state, owners: chosenGroup?.items ?? null, item: choice.item, search, order, window: window_ }, now, (k) => itemTitle(k, data))
        : [],
    [data, state, chosenGroup, choice.item, search, order, window_, now],
  );
  const ids = useMemo(() => listed.flatMap((g) => g.comments.map((c) => c.id)), [listed]);

  // The selection survives refreshes by id, else by position.
  useEffect(() => {
    setSelected((s) => keepSelection(ids, s, formerIndex.current));
  }, [ids]);
  useEffect(() => {
    const i = selected === null ? -1 : ids.indexOf(selected);
    if (i >= 0) formerIndex.current = i;
  }, [ids, selected]);

  const current = data?.comments.find((c) => c.id === selected) ?? null;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented) return;
      const k = commentKey(e, isTypingTarget(e.target) || (e.target instanceof HTMLElement && e.target.closest(".comment-edit") !== null));
      if (k === null) return;
      if (k === "next" || k === "previous") setSelected((s) => step(ids, s, k === "next" ? 1 : -1));
      else if (k === "resolve" && current) void setResolved([current.id], !current.resolvedAt);
      else if (k === "open" && current && data && isListed(targetKey(current), data)) void openItem(targetKey(current), scope);
      else return;
      e.preventDefault();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [ids, current, setResolved, scope, data]);

  useEffect(() => {
    if (selected) document.querySelector(`[data-comment-id="${selected}"]`)?.scrollIntoView({ block: "nearest" });
  }, [selected]);

  if (!data) {
    return <main className="popup-page" aria-busy="true">{payload.error ? <p className="list-error" role="alert">{TEXTS.readFailed(payload.error.message)}</p> : null}</main>;
  }

  const ofState = data.comments.filter((c) => inState(c, state));
  const itemCounts = new Map<string, number>();
  for (const c of ofState) itemCounts.set(targetKey(c), (itemCounts.get(targetKey(c)) ?? 0) + 1);
  const { sections, place } = groupSections(
    data,
    groups,
    choice,
    (items) => ofState.filter((c) => items === null || items.has(targetKey(c))).length,
    itemCounts,
  );
  const stateSection = {
    title: "Show",
    rows: STATES.map((s) => ({
      id: s.state,
      label: s.label,
      count: data.comments.filter((c) => inState(c, s.state)).length,
      selected: state === s.state,
      onSelect: () => setState(s.state),
    })),
  };

  const tools = (
    <>
      <label className="search-field comments-search">
        <Icon.Search />
        <span className="sr-only">Search comments</span>
        <input type="search" aria-label="Search comments" placeholder="Search" value={search} onChange={(e) => setSearch(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Escape") {
              setSearch("");
              e.currentTarget.blur();
            }
          }} />
      </label>
      <Menu.Root>
        <Tip text="Order and time window">
          <Menu.Trigger asChild>
            <button type="button" className="icon-button" aria-label="Order and time window" data-active={order !== "newest" || window_ !== "all" ? "" : undefined}>
              <Icon.Options />
            </button>
          </Menu.Trigger>
        </Tip>
        <Menu.Portal>
          <Menu.Content className="menu" align="end" sideOffset={4}>
            <Menu.Label className="menu-label">Order</Menu.Label>
            <Menu.RadioGroup value={order} onValueChange={(v) => setOrder(v as "newest" | "oldest")}>
              {(["newest", "oldest"] as const).map((o) => (
                <Menu.RadioItem key={o} value={o} className="menu-item">
                  <Menu.ItemIndicator className="menu-indicator"><Icon.Check /></Menu.ItemIndicator>
                  {o === "newest" ? "Newest first" : "Oldest first"}
                </Menu.RadioItem>
              ))}
            </Menu.RadioGroup>
            <Menu.Separator className="menu-separator" />
            <Menu.Label className="menu-label">Last activity</Menu.Label>
            <Menu.RadioGroup value={window_} onValueChange={(v) => setWindow(v as TimeWindow)}>
              {TIME_WINDOWS.map((w) => (
                <Menu.RadioItem key={w.value} value={w.value} className="menu-item">
                  <Menu.ItemIndicator className="menu-indicator"><Icon.Check /></Menu.ItemIndicator>
                  {w.label}
                </Menu.RadioItem>
              ))}
            </Menu.RadioGroup>
          </Menu.Content>
        </Menu.Portal>
      </Menu.Root>
    </>
  );

  return (
    <PopupFrame label="Comments" sections={[stateSection, ...sections]} place={[place]} tools={tools} fill={data.comments.length > 0}>
      {data.comments.length === 0 ? (
        <Empty title="No comments yet" text="Pick a session or an artifact and add a comment below its details." />
      ) : (
        <div className="comments-split">
          <section className="comments-list" aria-label="Comments">
            {listed.length === 0 ? (
              <Empty title="All clear" text="Nothing in this scope." />
            ) : (
              listed.map((g) => (
                <section key={g.key} className="comment-group" aria-label={titleOrGone(g.key, data)}>
                  <h2 className="comment-group-title">
                    <ItemIcon itemKey={g.key} payload={data} />
                    <span className="comment-group-name">{titleOrGone(g.key, data)}</span>
                    <span className="comment-group-count">{g.comments.length}</span>
                  </h2>
                  <ul className="comment-rows">
                    {g.comments.map((c) => (
                      <li key={c.id}>
                        <button
                          type="button"
                          className="comment-row"
                          data-comment-id={c.id}
                          aria-current={c.id === selected ? "true" : undefined}
                          onClick={() => setSelected(c.id)}
                          onDoubleClick={() => isListed(g.key, data) && void openItem(g.key, scope)}
                        >
                          <span className={`comment-row-body${c.resolvedAt ? " resolved" : ""}`}>{c.body}</span>
                          <Meta comment={c} payload={data} scope={scope} now={now} compact />
                        </button>
                      </li>
                    ))}
                  </ul>
                </section>
              ))
            )}
            <p className="comment-keys">
              <span><kbd>J</kbd> <kbd>K</kbd> move</span>
              <span><kbd>E</kbd> resolve</span>
              <span><kbd>↵</kbd> open</span>
            </p>
          </section>
          <section className="comment-detail" aria-label="Comment">
            {current ? <Detail comment={current} payload={data} groups={groups} scope={scope} now={now} /> : null}
          </section>
        </div>
      )}
    </PopupFrame>
  );
}

const sentOf = (c: Comment, payload: SessionsPayload) =>
  payload.sessionMessages.filter((m) => m.commentId === c.id).map((m) => m.sentAt).sort().at(-1) ?? null;

/** The meta line: resolved, created, edited, sent, and the reply's state. */
function Meta({ comment, payload, scope, now, compact }: { comment: Comment; payload: SessionsPayload; scope: string | null; now: number; compact?: boolean }) {
  const sentAt = sentOf(comment, payload);
  const session = comment.target.kind === "session" ? payload.sessions.find((s) => s.id === (comment.target as { id: string }).id) : undefined;
  const reply = useReply(scope, comment.id, sentAt, session?.status);
  const parts = [];
  if (comment.resolvedAt) {
    parts.push(
      <Tip key="r" text={`Resolved ${fullDate(comment.resolvedAt)}`}>
        <span className="meta-resolved"><Icon.Check /> Resolved</span>
      </Tip>,
    );
  }
  parts.push(
    <Tip key="c" text={fullDate(comment.createdAt)}>
      <span>{relativeTime(comment.createdAt, now)}</span>
    </Tip>,
  );
  if (comment.editedAt) {
    parts.push(
      <Tip key="e" text={`Edited ${fullDate(comment.editedAt)}`}>
        <span>edited</span>
      </Tip>,
    );
  }
  if (sentAt && comment.target.kind === "session") {
    const link = claudeSessionLink(comment.target.id);
    parts.push(
      <Tip key="s" text={`Sent to Claude Code ${fullDate(sentAt)}. Open the session in Claude Desktop.`}>
        {compact ? <span>Sent {relativeTime(sentAt, now)}</span> : <a href={link} onClick={(e) => { e.preventDefault(); openExternal(link); }}>Sent {relativeTime(sentAt, now)}</a>}
      </Tip>,
    );
  }
  const state = replyState(reply.data ?? null, session?.status === "running");
  if (state) parts.push(<span key="w" className={`meta-reply reply-${state}`}>{state === "working" ? "Working" : state === "replied" ? "Replied" : "Finished"}</span>);
  return (
    <span className="comment-meta">
      {parts.map((p, i) => (
        <span key={i} className="meta-part">
          {i > 0 && <span className="meta-sep" aria-hidden="true">·</span>}
          {p}
        </span>
      ))}
    </span>
  );
}

type Reply = SessionMessageReply | null | undefined;

function replyState(reply: Reply, running: boolean): "working" | "replied" | "finished" | null {
  if (!reply || !reply.message) return null;
  if (reply.latest && running) return "working";
  return reply.message.parts.some((p) => p.kind === "text" || p.kind === "recap") ? "replied" : "finished";
}

/** The reply's text: its last recap, else its last text. */
function replyText(reply: Reply): string | null {
  const parts = reply?.message?.parts ?? [];
  const recap = parts.filter((p) => p.kind === "recap").at(-1);
  if (recap && "text" in recap) return recap.text;
  const text = parts.filter((p) => p.kind === "text").at(-1);
  return text && "text" in text ? text.text : null;
}

function Detail({ comment, payload, groups, scope, now }: { comment: Comment; payload: SessionsPayload; groups: Parameters<typeof groupNamesOf>[0]; scope: string | null; now: number }) {
  const key = targetKey(comment);
  const listed = isListed(key, payload);
  const writes = useCommentWrites(scope);
  const [editing, setEditing] = useState(false);
  const [body, setBody] = useState(comment.body);
  const sentAt = sentOf(comment, payload);
  const session = comment.target.kind === "session" ? payload.sessions.find((s) => s.id === key.slice(2)) : undefined;
  const reply = useReply(scope, comment.id, sentAt, session?.status);
  const names = groupNamesOf(groups, key);
  useEffect(() => {
    setEditing(false);
    setBody(comment.body);
  }, [comment.id, comment.body]);

  const save = async () => {
    if (await writes.edit(comment.id, body.trim())) setEditing(false);
  };
  const link = itemLink(comment.target);
  const text = replyText(reply.data ?? null);
  const state = replyState(reply.data ?? null, session?.status === "running");

  return (
    <div className="detail">
      <header className="detail-header">
        <div className="detail-heading">
          <ItemIcon itemKey={key} payload={payload} />
          <h2 className="detail-title">{titleOrGone(key, payload)}</h2>
          {names.length > 0 && <span className="detail-groups">· {names.join(", ")}</span>}
        </div>
        {listed && (
          <div className="detail-open">
            <Tip text="Open in the main window (↵)">
              <button type="button" className="button" onClick={() => void openItem(key, scope)}>Open</button>
            </Tip>
            {comment.target.kind === "session" && (
              <button type="button" className="button" onClick={() => openExternal(claudeSessionLink(key.slice(2)))}>Open in Claude</button>
            )}
          </div>
        )}
      </header>
      <article className="detail-comment">
        {editing ? (
          <form className="comment-edit" aria-label="Edit comment" onSubmit={(e) => { e.preventDefault(); void save(); }}
            onKeyDown={(e) => { if (e.key === "Escape") { e.preventDefault(); setEditing(false); setBody(comment.body); } }}>
            <CommentField aria-label="Comment" value={body} autoFocus onChange={setBody} rows={5} />
            <div className="detail-actions">
              <button type="submit" className="button primary" disabled={!commentBodyOk(body)}>Save</button>
              <button type="button" className="button" onClick={() => { setEditing(false); setBody(comment.body); }}>Cancel</button>
            </div>
          </form>
        ) : (
          <div className={`detail-body${comment.resolvedAt ? " resolved" : ""}`}><CommentContent comment={comment} /></div>
        )}
        <Meta comment={comment} payload={payload} scope={scope} now={now} />
        {!editing && (
          <div className="detail-actions" role="toolbar" aria-label="Comment actions">
            <button type="button" className="button" onClick={() => void writes.setResolved([comment.id], !comment.resolvedAt)}>
              {comment.resolvedAt ? "Reopen" : "Resolve"}
            </button>
            {comment.target.kind === "session" && listed && (
              <button type="button" className="button" onClick={() => void writes.send(comment.id)}>{sentAt ? "Send again" : "Send to Claude Code"}</button>
            )}
            <button type="button" className="button" onClick={() => setEditing(true)}>Edit</button>
            <Menu.Root>
              <Tip text="Copy, delete">
                <Menu.Trigger asChild>
                  <button type="button" className="icon-button" aria-label="More actions">⋯</button>
                </Menu.Trigger>
              </Tip>
              <Menu.Portal>
                <Menu.Content className="menu" align="start" sideOffset={4}>
                  <Menu.Label className="menu-label">Copy</Menu.Label>
                  <Menu.Item className="menu-item" onSelect={() => void copy(comment.body, "Comment")}>Text</Menu.Item>
                  <Menu.Item className="menu-item" onSelect={() => void copy(link, "Link")}>Link to what it is about</Menu.Item>
                  <Menu.Separator className="menu-separator" />
                  <Menu.Item className="menu-item danger" onSelect={() => void writes.remove(comment.id)}>Delete</Menu.Item>
                </Menu.Content>
              </Menu.Portal>
            </Menu.Root>
          </div>
        )}
      </article>
      {state && reply.data?.message && (
        <article className="detail-reply" aria-label="Reply">
          <header className="reply-header">
            <Icon.Claude /> <b>Claude</b>{" "}
            {state === "working" ? "working" : `${state} · ${relativeTime(reply.data.message.at, now)}`}
          </header>
          {text !== null && state !== "working" && <div className="reply-text"><Markdown text={text} /></div>}
          {listed && comment.target.kind === "session" && (
            <button type="button" className="link-button" onClick={() => void openItem(key, scope, { message: reply.data!.message!.id })}>
              Show in Conversation
            </button>
          )}
        </article>
      )}
    </div>
  );
}
