// A session's conversation, oldest to newest, paged back on demand with the
// scroll kept on the same message, sticking to the newest while the reader
// is at the bottom, with chapter separators and arrival at a message. A
// failed read is told in place. The messages, the chapter menu and the way
// back to the newest are components of their own.
//
// Drawing is kept to what is seen: when the pane opens only the newest
// messages that fill the view are drawn before the first paint and the older
// ones of the page follow right after; the browser skips the layout and paint
// of pages out of view (content-visibility in the style sheet), so a page's
// height can settle when it comes near the view. The view therefore sticks
// to the newest on every change of the content's size, not only on new
// messages.
import { startTransition, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import type { Chapter, ConversationMessage, Session } from "../contract/records";
import { RequestError } from "../lib/request";
import { Store } from "../lib/store";
import { ChapterMenu } from "./ChapterMenu";
import { CONVERSATION_TEXTS } from "./conversationTexts";
import { useConversation } from "./data";
import { MessageBlock } from "./MessageBlock";
import { arrive, messagesOf, type Arrival } from "./rules";
import { ToNewest } from "./ToNewest";

interface Props {
  session: Session;
  arrival: Arrival | null;
  visible: boolean;
  /** Set by the pane so that its side panels can ask to show a message. */
  jumpRef: React.MutableRefObject<((messageId: string) => void) | null>;
}

const BOTTOM_SLACK = 32;
const NO_CHAPTERS: Chapter[] = [];
/** The newest messages drawn first when the pane opens; doubled until they
 * fill the view (a reply is often taller than the view on its own). */
const FIRST_ROWS = 1;

/** A value of the view that changes while the reader scrolls (the current
 * chapter, whether the newest message is out of view). Only the small parts
 * that show it read it, so a scroll never draws the messages again. */
function useViewValue<T>(initial: T): Store<T> {
  const [store] = useState(() => new Store(initial));
  return store;
}

export function Conversation({ session, arrival, visible, jumpRef }: Props) {
  const query = useConversation(session.id, session.status === "running" && visible);
  const pages = useMemo(() => query.data?.pages ?? [], [query.data]);
  const messages = useMemo(() => messagesOf(pages), [pages]);
  const chapters = useMemo(() => pages[0]?.chapters ?? NO_CHAPTERS, [pages]);
  const scroller = useRef<HTMLDivElement>(null);
  const content = useRef<HTMLDivElement>(null);
  const atBottom = useRef(true);
  // The distance from the view's top to the end of the content: older
  // messages drawn above the view leave it unchanged.
  const fromEnd = useRef(0);
  const showNewest = useViewValue(false);
  const [marked, setMarked] = useState<string | null>(null);
  const [goal, setGoal] = useState<(Arrival & { start?: boolean }) | null>(arrival);
  const goalNow = useRef(goal);
  goalNow.current = goal;
  // The message the reader is on while earlier pages are prepended.
  const keep = useRef<{ id: string; top: number } | null>(null);
  const current = useViewValue<string | null>(null);
  // The drawn pages that hold chapter separators, oldest first.
  const chapterPages = useRef<{ page: HTMLElement; separators: HTMLElement[] }[]>([]);
  // How many of the newest messages are drawn while the pane opens; null
  // once all are. An arrival draws all at once, as it looks for its target.
  const [tail, setTail] = useState<number | null>(arrival === null ? FIRST_ROWS : null);
  // Each loaded page is one block, keyed by its place from the newest so
  // that a page loaded earlier leaves the others as they are; the browser
  // skips the blocks out of view.
  const blocks = useMemo(() => {
    const out: { key: number; messages: ConversationMessage[] }[] = [];
    for (let i = pages.length - 1; i >= 0; i--) {
      if (tail !== null && i > 0) continue;
      const all = pages[i]!.messages;
      out.push({ key: i, messages: tail !== null ? all.slice(Math.max(0, all.length - tail)) : all });
    }
    return out;
  }, [pages, tail]);
  const shownCount = blocks.reduce((n, b) => n + b.messages.length, 0);
  const firstShown = blocks[0]?.messages[0]?.id;
  const lastFirstShown = useRef<string | undefined>(undefined);
  const ready = !query.isPending && messages.length > 0;

  useEffect(() => setGoal(arrival), [arrival]);

  const pinnedAt = useMemo(() => new Set(chapters.filter((c) => c.kind === "user" && c.anchor).map((c) => c.anchor!.messageId)), [chapters]);
  const chapterBefore = useMemo(() => {
    const m = new Map<string, Chapter>();
    for (const c of chapters) if (c.anchor) m.set(c.anchor.messageId, c);
    return m;
  }, [chapters]);

  const loadEarlier = useCallback(() => {
    const el = scroller.current;
    if (el) {
      const top = el.getBoundingClientRect().top;
      const on = [...el.querySelectorAll<HTMLElement>("article")].find((a) => a.getBoundingClientRect().bottom > top);
      if (on) keep.current = { id: on.dataset["messageId"]!, top: on.getBoundingClientRect().top - top };
    }
    return query.fetchNextPage();
  }, [query]);

  // Prepended pages keep the reader on the same message until the page has
  // come; older messages of the first page drawn above keep the view where
  // it is; at the bottom the view stays on the newest.
  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const grewAbove = lastFirstShown.current !== undefined && firstShown !== lastFirstShown.current;
    lastFirstShown.current = firstShown;
    if (keep.current !== null) {
      const on = el.querySelector<HTMLElement>(`[data-message-id="${CSS.escape(keep.current.id)}"]`);
      if (on) el.scrollTop += on.getBoundingClientRect().top - el.getBoundingClientRect().top - keep.current.top;
      if (!query.isFetchingNextPage) keep.current = null;
    } else if (goal === null && atBottom.current) {
      el.scrollTop = el.scrollHeight;
    } else if (goal === null && grewAbove) {
      el.scrollTop = el.scrollHeight - fromEnd.current;
    }
    fromEnd.current = el.scrollHeight - el.scrollTop;
    chapterPages.current = [...(content.current?.children ?? [])]
      .map((page) => ({ page: page as HTMLElement, separators: [...page.querySelectorAll<HTMLElement>(".chapter-separator")] }))
      .filter((p) => p.separators.length > 0);
  }, [firstShown, shownCount, chapterBefore, goal, query.hasNextPage, query.isFetchingNextPage]);

  // While the pane opens: more of the newest messages until they fill the
  // view (before the paint), then, once that is painted, the rest of them.
  useLayoutEffect(() => {
    const el = scroller.current;
    if (tail === null || !el || messages.length === 0) return;
    if (shownCount < messages.length && el.scrollHeight <= el.clientHeight) {
      setTail(tail * 2);
      return;
    }
    let timer = 0;
    const frame = requestAnimationFrame(() => {
      timer = window.setTimeout(() => startTransition(() => setTail(null)));
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [tail, shownCount, messages.length]);

  useEffect(() => {
    if (goal !== null) setTail(null);
  }, [goal]);

  // Rows settling their height near the view, a diagram drawn late: the
  // view stays on the newest while the reader is at the bottom.
  useEffect(() => {
    const el = scroller.current;
    const inner = content.current;
    if (!ready || !el || !inner) return;
    const o = new ResizeObserver(() => {
      if (atBottom.current && goalNow.current === null && keep.current === null) el.scrollTop = el.scrollHeight;
      fromEnd.current = el.scrollHeight - el.scrollTop;
    });
    o.observe(inner);
    return () => o.disconnect();
  }, [ready]);

  // Arrival: load earlier pages until the target is loaded (at most 20), then
  // ring it, focus it and bring it to the top.
  useEffect(() => {
    if (goal === null || pages.length === 0 || query.isFetchingNextPage || tail !== null) return;
    if (goal.start) {
      if (query.hasNextPage) void loadEarlier();
      else {
        scroller.current?.scrollTo({ top: 0 });
        atBottom.current = false;
        setGoal(null);
      }
      return;
    }
    const r = arrive(pages, goal);
    if (r.loadMore) {
      void loadEarlier();
      return;
    }
    setGoal(null);
    if (r.target === null) return;
    setMarked(r.target.id);
    const el = scroller.current?.querySelector<HTMLElement>(`[data-message-id="${CSS.escape(r.target.id)}"]`);
    if (el) {
      el.focus({ preventScroll: true });
      const isNewest = messages[messages.length - 1]?.id === r.target.id;
      if (!isNewest) {
        const sep = el.previousElementSibling?.classList.contains("chapter-separator") ? (el.previousElementSibling as HTMLElement) : el;
        toTop(sep);
        atBottom.current = false;
        showNewest.set(true);
      }
    }
  }, [goal, pages, messages, tail, query.isFetchingNextPage, query.hasNextPage, loadEarlier, showNewest]);

  jumpRef.current = (messageId: string) => setGoal({ message: messageId, prompt: null, at: null });

  const onScroll = () => {
    const el = scroller.current;
    if (!el) return;
    fromEnd.current = el.scrollHeight - el.scrollTop;
    atBottom.current = fromEnd.current - el.clientHeight < BOTTOM_SLACK;
    showNewest.set(!atBottom.current);
    // The current chapter: the last separator above the middle of the view.
    // Only the page at the middle is measured: it is drawn, while the pages
    // above and below may be skipped, and measuring into them would lay
    // them out.
    let cur: string | null = null;
    const middle = chapterPages.current.length > 0 ? el.getBoundingClientRect().top + el.clientHeight / 2 : 0;
    for (const { page, separators } of chapterPages.current) {
      const box = page.getBoundingClientRect();
      if (box.top > middle) break;
      for (const s of separators) {
        if (box.bottom <= middle || s.getBoundingClientRect().top <= middle) cur = s.dataset["chapterId"] ?? null;
        else break;
      }
    }
    current.set(cur);
  };

  /** Brings an element to the top of the view, 8 px below its edge. */
  const toTop = (target: HTMLElement) => {
    const el = scroller.current!;
    el.scrollTop += target.getBoundingClientRect().top - el.getBoundingClientRect().top - 8;
  };

  const choose = (c: Chapter | null) => {
    if (c === null) {
      setGoal({ message: null, prompt: null, at: null, start: true });
      return;
    }
    const sep = scroller.current?.querySelector<HTMLElement>(`[data-chapter-id="${CSS.escape(c.id)}"]`);
    if (sep) {
      toTop(sep);
      atBottom.current = false;
    } else if (c.anchor) {
      setGoal({ message: c.anchor.messageId, prompt: null, at: null });
    }
  };

  if (query.isPending) {
    return (
      <div className="conversation" aria-busy="true">
        <div className="conversation-scroll">
          {[0, 1, 2].map((i) => <div key={i} className="message-placeholder"><span /><span /></div>)}
        </div>
      </div>
    );
  }
  // A session without a transcript yet is answered 404: it has no messages.
  // Any other failure is told where the messages would be, and the pages
  // read so far stay; the next "changed" (a reconnect of the event stream
  // counts as one) reads the conversation again.
  const failure = query.isError && !(query.error instanceof RequestError && query.error.status === 404) ? (
    <p className="list-error" role="alert">{CONVERSATION_TEXTS.readFailed(query.error.message)}</p>
  ) : null;
  if (messages.length === 0) {
    return failure !== null ? (
      <div className="conversation conversation-empty">{failure}</div>
    ) : (
      <div className="conversation conversation-empty">
        <p className="conversation-empty-title">{CONVERSATION_TEXTS.empty}</p>
        <p>{CONVERSATION_TEXTS.emptyText}</p>
      </div>
    );
  }

  return (
    <div className="conversation">
      {failure}
      {chapters.length > 0 && <ChapterMenu chapters={chapters} current={current} onChoose={choose} />}
      <div className="conversation-scroll" ref={scroller} onScroll={onScroll} data-drawing={tail !== null || undefined}>
        {query.hasNextPage && (
          <div className="load-earlier">
            <button type="button" className="button" disabled={query.isFetchingNextPage} onClick={() => void loadEarlier()}>
              {query.isFetchingNextPage ? CONVERSATION_TEXTS.loading : CONVERSATION_TEXTS.loadEarlier}
            </button>
          </div>
        )}
        <div ref={content}>
          {blocks.map((b) => (
            <div key={b.key} className="conversation-page">
              {b.messages.map((m) => (
                <MessageBlock
                  key={m.id}
                  message={m}
                  chapter={chapterBefore.get(m.id)}
                  sessionId={session.id}
                  pinned={pinnedAt.has(m.id)}
                  marked={marked === m.id}
                />
              ))}
            </div>
          ))}
        </div>
      </div>
      <ToNewest
        shown={showNewest}
        onClick={() => {
          const el = scroller.current;
          if (el) el.scrollTop = el.scrollHeight;
          atBottom.current = true;
          showNewest.set(false);
        }}
      />
    </div>
  );
}
