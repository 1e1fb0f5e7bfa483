// A session's conversation, oldest to newest, paged back on demand with the
// scroll kept on the same message, sticking to the newest while the reader
// is at the bottom, with chapter separators and arrival at a message. A
// failed read is told in place. The messages, the chapter menu and the way
// back to the newest are components of their own; which loaded pages are
// drawn, and where the view stays while that changes, is usePageWindow's.
import { useCallback, useEffect, useMemo, useState } from "react";
import type { Chapter, Session } from "../contract/records";
import { RequestError } from "../lib/request";
import { BeforeChange } from "./BeforeChange";
import { ChapterMenu } from "./ChapterMenu";
import { CONVERSATION_TEXTS } from "./conversationTexts";
import { useConversation } from "./data";
import { MessageBlock } from "./MessageBlock";
import { arrive, messagesOf, type Arrival } from "./rules";
import { ToNewest } from "./ToNewest";
import { usePageWindow } from "./usePageWindow";
import { useViewValue } from "./useViewValue";
import { placeOf, slotAt } from "./windowing";

interface Props {
  session: Session;
  arrival: Arrival | null;
  visible: boolean;
  /** Set by the pane so that its side panels can ask to show a message. */
  jumpRef: React.MutableRefObject<((messageId: string) => void) | null>;
}

const NO_CHAPTERS: Chapter[] = [];

type Goal = Arrival & { start?: boolean; quiet?: boolean };

export function Conversation({ session, arrival, visible, jumpRef }: Props) {
  const query = useConversation(session.id, session.status === "running" && visible);
  const pages = useMemo(() => query.data?.pages ?? [], [query.data]);
  const messages = useMemo(() => messagesOf(pages), [pages]);
  const chapters = useMemo(() => pages[0]?.chapters ?? NO_CHAPTERS, [pages]);
  const [marked, setMarked] = useState<string | null>(null);
  const [goal, setGoal] = useState<Goal | null>(arrival);
  const current = useViewValue<string | null>(null);
  const count = pages.length;
  const ready = !query.isPending && messages.length > 0;

  useEffect(() => setGoal(arrival), [arrival]);

  const {
    scroller, content, range, tail, heightsNow, showNewest,
    holdForEarlier, drawPagesAround, leaveBottom, bringToTop, toNewest, noteAnchor, onScroll: followView,
  } = usePageWindow({
    count,
    newestCount: pages[0]?.messages.length ?? 0,
    ready,
    arriving: goal !== null,
    fetchingEarlier: query.isFetchingNextPage,
    startAtNewest: arrival === null,
  });

  const pinnedAt = useMemo(() => new Set(chapters.filter((c) => c.kind === "user" && c.anchor).map((c) => c.anchor!.messageId)), [chapters]);
  const chapterBefore = useMemo(() => {
    const m = new Map<string, Chapter>();
    for (const c of chapters) if (c.anchor) m.set(c.anchor.messageId, c);
    return m;
  }, [chapters]);
  // The chapters that open within each page, by place, in message order.
  const chaptersIn = useMemo(() => {
    const m = new Map<number, string[]>();
    if (chapterBefore.size === 0) return m;
    pages.forEach((p, place) => {
      for (const msg of p.messages) {
        const c = chapterBefore.get(msg.id);
        if (c) m.set(place, [...(m.get(place) ?? []), c.id]);
      }
    });
    return m;
  }, [pages, chapterBefore]);

  const loadEarlier = useCallback(() => {
    holdForEarlier();
    return query.fetchNextPage();
  }, [query, holdForEarlier]);

  // Arrival: load earlier pages until the target is loaded (at most 20),
  // draw the pages around it, then ring it, focus it and bring it to the top.
  // A chapter whose message is loaded is only brought to the top.
  useEffect(() => {
    if (goal === null || count === 0 || query.isFetchingNextPage || tail !== null) return;
    if (goal.start) {
      if (query.hasNextPage) void loadEarlier();
      else {
        drawPagesAround(0);
        scroller.current?.scrollTo({ top: 0 });
        leaveBottom();
        setGoal(null);
      }
      return;
    }
    const r = arrive(pages, goal);
    if (r.loadMore) {
      void loadEarlier();
      return;
    }
    if (r.target === null) {
      setGoal(null);
      return;
    }
    const id = r.target.id;
    const slot = placeOf(count, pages.findIndex((p) => p.messages.some((m) => m.id === id)));
    if (slot < range.first || slot > range.last) {
      drawPagesAround(slot);
      return;
    }
    setGoal(null);
    if (!goal.quiet) setMarked(id);
    const el = scroller.current?.querySelector<HTMLElement>(`[data-message-id="${CSS.escape(id)}"]`);
    if (el) {
      if (!goal.quiet) el.focus({ preventScroll: true });
      const isNewest = messages[messages.length - 1]?.id === id;
      if (!isNewest || goal.quiet) {
        const sep = el.previousElementSibling?.classList.contains("chapter-separator") ? (el.previousElementSibling as HTMLElement) : el;
        bringToTop(sep);
        leaveBottom();
        showNewest.set(true);
      }
    }
  }, [goal, pages, count, messages, tail, range, query.isFetchingNextPage, query.hasNextPage, loadEarlier, showNewest,
    scroller, drawPagesAround, leaveBottom, bringToTop]);

  jumpRef.current = (messageId: string) => setGoal({ message: messageId, prompt: null, at: null });

  const onScroll = () => {
    const view = followView();
    const inner = content.current;
    // The current chapter: the last separator above the middle of the view.
    // Pages above the middle's page hold only passed separators; only the
    // page at the middle is measured.
    if (view === null || inner === null || chaptersIn.size === 0) return;
    const middle = (view.band.top + view.band.bottom) / 2;
    const at = slotAt(view.heights, middle);
    let cur: string | null = null;
    for (let slot = 0; slot < at; slot++) cur = chaptersIn.get(placeOf(count, slot))?.at(-1) ?? cur;
    const page = inner.children[at];
    if (page?.classList.contains("conversation-page")) {
      const y = inner.getBoundingClientRect().top + middle;
      for (const s of page.querySelectorAll<HTMLElement>(".chapter-separator")) {
        if (s.getBoundingClientRect().top <= y) cur = s.dataset["chapterId"] ?? null;
        else break;
      }
    }
    current.set(cur);
  };

  const choose = (c: Chapter | null) => {
    if (c === null) {
      setGoal({ message: null, prompt: null, at: null, start: true });
      return;
    }
    const sep = scroller.current?.querySelector<HTMLElement>(`[data-chapter-id="${CSS.escape(c.id)}"]`);
    if (sep) {
      bringToTop(sep);
      leaveBottom();
    } else if (c.anchor) {
      // Loaded but not drawn: drawn and brought to the top as if it were.
      const loaded = messages.some((m) => m.id === c.anchor!.messageId);
      setGoal({ message: c.anchor.messageId, prompt: null, at: null, quiet: loaded });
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

  // Each loaded page is one block, keyed by its place from the newest so
  // that a page loaded earlier leaves the others as they are; a page not
  // drawn is an empty block of its height.
  const heights = heightsNow();
  const slots: React.ReactNode[] = [];
  for (let slot = 0; slot < count; slot++) {
    const place = placeOf(count, slot);
    if (tail !== null && place > 0) continue;
    if (slot < range.first || slot > range.last) {
      slots.push(<div key={place} className="conversation-gap" data-page={place} style={{ height: heights[slot] }} />);
      continue;
    }
    const all = pages[place]!.messages;
    slots.push(
      <div key={place} className="conversation-page" data-page={place}>
        {(tail !== null ? all.slice(Math.max(0, all.length - tail)) : all).map((m) => (
          <MessageBlock
            key={m.id}
            message={m}
            chapter={chapterBefore.get(m.id)}
            sessionId={session.id}
            pinned={pinnedAt.has(m.id)}
            marked={marked === m.id}
          />
        ))}
      </div>,
    );
  }

  return (
    <div className="conversation">
      {failure}
      {chapters.length > 0 && <ChapterMenu chapters={chapters} current={current} onChoose={choose} />}
      <div className="conversation-scroll" ref={scroller} onScroll={onScroll}>
        {query.hasNextPage && (
          <div className="load-earlier">
            <button type="button" className="button" disabled={query.isFetchingNextPage} onClick={() => void loadEarlier()}>
              {query.isFetchingNextPage ? CONVERSATION_TEXTS.loading : CONVERSATION_TEXTS.loadEarlier}
            </button>
          </div>
        )}
        <BeforeChange onBeforeChange={noteAnchor}>
          <div ref={content}>
            {slots}
          </div>
        </BeforeChange>
      </div>
      <ToNewest shown={showNewest} onClick={toNewest} />
    </div>
  );
}
