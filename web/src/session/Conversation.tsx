// A session's conversation, oldest to newest, paged back on demand with the
// scroll kept on the same message, sticking to the newest while the reader
// is at the bottom, with chapter separators and arrival at a message. A
// failed read is told in place. The messages, the chapter menu and the way
// back to the newest are components of their own.
//
// Drawing is kept to what is seen. When the pane opens only the newest
// messages that fill the view are drawn before the first paint and the older
// ones of the page follow right after. Of the loaded pages only those near
// the view are drawn; the others stand as empty blocks of their height
// (windowing.ts), so that a page loaded or a scroll costs the same with 500
// pages loaded as with one. Before each change of what is drawn the first
// message in view is noted, and after it the view is put back on it
// (viewAnchor.ts); at the bottom the view sticks to the newest instead, on
// every change of the content's size, not only on new messages.
import { startTransition, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import type { Chapter, Session } from "../contract/records";
import { RequestError } from "../lib/request";
import { Store } from "../lib/store";
import { BeforeChange } from "./BeforeChange";
import { ChapterMenu } from "./ChapterMenu";
import { CONVERSATION_TEXTS } from "./conversationTexts";
import { useConversation } from "./data";
import { MessageBlock } from "./MessageBlock";
import { arrive, messagesOf, type Arrival } from "./rules";
import { ToNewest } from "./ToNewest";
import { anchorOf, restoreAnchor, type ViewAnchor } from "./viewAnchor";
import { drawnAround, drawnFor, MIN_PAGES, placeOf, sameRange, slotAt, slotHeights, type Range } from "./windowing";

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
/** The height taken for a page while no page has been drawn. */
const PAGE_GUESS = 1600;

/** A value of the view that changes while the reader scrolls (the current
 * chapter, whether the newest message is out of view). Only the small parts
 * that show it read it, so a scroll never draws the messages again. */
function useViewValue<T>(initial: T): Store<T> {
  const [store] = useState(() => new Store(initial));
  return store;
}

/** The drawn pages by their places from the newest page, which stay when
 * earlier pages are loaded; null for the newest pages. */
interface Drawn {
  newest: number;
  oldest: number;
}

const drawnOf = (count: number, range: Range | null): Drawn | null =>
  range === null ? null : { newest: placeOf(count, range.last), oldest: placeOf(count, range.first) };

type Goal = Arrival & { start?: boolean; quiet?: boolean };

export function Conversation({ session, arrival, visible, jumpRef }: Props) {
  const query = useConversation(session.id, session.status === "running" && visible);
  const pages = useMemo(() => query.data?.pages ?? [], [query.data]);
  const messages = useMemo(() => messagesOf(pages), [pages]);
  const chapters = useMemo(() => pages[0]?.chapters ?? NO_CHAPTERS, [pages]);
  const scroller = useRef<HTMLDivElement>(null);
  const content = useRef<HTMLDivElement>(null);
  const atBottom = useRef(true);
  const lastTop = useRef({ top: 0, height: 0 });
  const showNewest = useViewValue(false);
  const [marked, setMarked] = useState<string | null>(null);
  const [goal, setGoal] = useState<Goal | null>(arrival);
  const goalNow = useRef(goal);
  goalNow.current = goal;
  // An earlier page asked for by the reader: until it has come the view
  // holds on what is read, even at the bottom of a short conversation.
  const keep = useRef<{ count: number; seen: boolean } | null>(null);
  const current = useViewValue<string | null>(null);
  // How many of the newest messages are drawn while the pane opens; null
  // once all are. An arrival draws all at once, as it looks for its target.
  const [tail, setTail] = useState<number | null>(arrival === null ? FIRST_ROWS : null);
  const [drawn, setDrawn] = useState<Drawn | null>(null);
  // The height of each page (by place) when it was last drawn.
  const measured = useRef(new Map<number, number>());
  const anchor = useRef<ViewAnchor | null>(null);
  const count = pages.length;

  // The drawn slots (0 for the oldest loaded page).
  const range = useMemo<Range>(() => {
    if (tail !== null) return { first: count - 1, last: count - 1 };
    if (drawn === null) return { first: Math.max(0, count - MIN_PAGES), last: count - 1 };
    const clamp = (slot: number) => Math.min(Math.max(slot, 0), count - 1);
    return { first: clamp(placeOf(count, drawn.oldest)), last: clamp(placeOf(count, drawn.newest)) };
  }, [tail, drawn, count]);
  const heightsNow = useCallback(
    () => slotHeights(Array.from({ length: count }, (_, slot) => measured.current.get(placeOf(count, slot))), PAGE_GUESS),
    [count],
  );
  const newestCount = pages[0]?.messages.length ?? 0;
  const shownCount = tail !== null ? Math.min(tail, newestCount) : newestCount;
  const ready = !query.isPending && messages.length > 0;

  useEffect(() => setGoal(arrival), [arrival]);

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
    keep.current = { count, seen: false };
    return query.fetchNextPage();
  }, [query, count]);

  /** The view's band within the content, from its top. */
  const viewBand = useCallback(() => {
    const el = scroller.current!;
    const top = el.getBoundingClientRect().top - content.current!.getBoundingClientRect().top;
    return { top, bottom: top + el.clientHeight };
  }, []);

  /** The heights of the drawn pages as they are now. */
  const measure = useCallback(() => {
    for (const slot of content.current?.children ?? []) {
      const el = slot as HTMLElement;
      if (el.classList.contains("conversation-page")) measured.current.set(Number(el.dataset["page"]), el.getBoundingClientRect().height);
    }
  }, []);

  // After each change of what is drawn: an earlier page, a page drawn or no
  // longer drawn, older messages of the first page, a refresh. Held, the
  // view goes back to the message it was on; at the bottom it stays on the
  // newest.
  useLayoutEffect(() => {
    const el = scroller.current;
    const inner = content.current;
    if (!el || !inner) return;
    const k = keep.current;
    const held = k !== null || goal !== null || !atBottom.current;
    if (k !== null) {
      if (query.isFetchingNextPage) k.seen = true;
      else if (k.seen || count > k.count) keep.current = null;
    }
    measure();
    if (held) {
      if (anchor.current !== null) restoreAnchor(el, inner, anchor.current);
    } else {
      el.scrollTop = el.scrollHeight;
    }
    anchor.current = null;
  });

  // The pages drawn follow the view, before the paint, once pages came or
  // were drawn (a scroll asks on its own).
  useLayoutEffect(() => {
    if (goal !== null || tail !== null || count === 0 || !scroller.current || !content.current) return;
    const band = viewBand();
    const next = drawnFor(heightsNow(), band.top, band.bottom, range);
    if (next !== null && !sameRange(next, range)) setDrawn(drawnOf(count, next));
  }, [goal, tail, count, range, heightsNow, viewBand]);

  // While the pane opens: more of the newest messages until they fill the
  // view (before the paint), then, once that is painted, the rest of them.
  useLayoutEffect(() => {
    const el = scroller.current;
    if (tail === null || !el || newestCount === 0) return;
    if (shownCount < newestCount && el.scrollHeight <= el.clientHeight) {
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
  }, [tail, shownCount, newestCount]);

  useEffect(() => {
    if (goal !== null) setTail(null);
  }, [goal]);

  // Rows settling their height, a diagram drawn late: the heights of the
  // drawn pages are noted again, and the view stays on the newest while the
  // reader is at the bottom.
  useEffect(() => {
    const el = scroller.current;
    const inner = content.current;
    if (!ready || !el || !inner) return;
    const o = new ResizeObserver(() => {
      measure();
      if (atBottom.current && goalNow.current === null && keep.current === null) el.scrollTop = el.scrollHeight;
    });
    o.observe(inner);
    return () => o.disconnect();
  }, [ready, measure]);

  // Arrival: load earlier pages until the target is loaded (at most 20),
  // draw the pages around it, then ring it, focus it and bring it to the top.
  // A chapter whose message is loaded is only brought to the top.
  useEffect(() => {
    if (goal === null || count === 0 || query.isFetchingNextPage || tail !== null) return;
    if (goal.start) {
      if (query.hasNextPage) void loadEarlier();
      else {
        setDrawn(drawnOf(count, drawnAround(count, 0)));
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
    if (r.target === null) {
      setGoal(null);
      return;
    }
    const id = r.target.id;
    const slot = placeOf(count, pages.findIndex((p) => p.messages.some((m) => m.id === id)));
    if (slot < range.first || slot > range.last) {
      setDrawn(drawnOf(count, drawnAround(count, slot)));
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
        toTop(sep);
        atBottom.current = false;
        showNewest.set(true);
      }
    }
  }, [goal, pages, count, messages, tail, range, query.isFetchingNextPage, query.hasNextPage, loadEarlier, showNewest]);

  jumpRef.current = (messageId: string) => setGoal({ message: messageId, prompt: null, at: null });

  const onScroll = () => {
    const el = scroller.current;
    const inner = content.current;
    if (!el || !inner) return;
    // Only the reader leaves the bottom, by scrolling up over content of the
    // same height: content that grew or shrank under a view just put at the
    // bottom (a reply drawn late) also sends a scroll event, and the view
    // then stays on the newest.
    if (el.scrollHeight - el.scrollTop - el.clientHeight < BOTTOM_SLACK) atBottom.current = true;
    else if (el.scrollTop < lastTop.current.top && el.scrollHeight === lastTop.current.height) atBottom.current = false;
    lastTop.current = { top: el.scrollTop, height: el.scrollHeight };
    showNewest.set(!atBottom.current);
    const heights = heightsNow();
    const band = viewBand();
    if (goalNow.current === null && tail === null) {
      const next = drawnFor(heights, band.top, band.bottom, range);
      if (next !== null && !sameRange(next, range)) startTransition(() => setDrawn(drawnOf(count, next)));
    }
    // The current chapter: the last separator above the middle of the view.
    // Pages above the middle's page hold only passed separators; only the
    // page at the middle is measured.
    if (chaptersIn.size === 0) return;
    const middle = (band.top + band.bottom) / 2;
    const at = slotAt(heights, middle);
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
      // Loaded but not drawn: drawn and brought to the top as if it were.
      const loaded = messages.some((m) => m.id === c.anchor!.messageId);
      setGoal({ message: c.anchor.messageId, prompt: null, at: null, quiet: loaded });
    }
  };

  const noteAnchor = () => {
    if (scroller.current && content.current) anchor.current = anchorOf(scroller.current, content.current);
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
      <ToNewest
        shown={showNewest}
        onClick={() => {
          const el = scroller.current;
          if (el) el.scrollTop = el.scrollHeight;
          atBottom.current = true;
          setDrawn(null);
          showNewest.set(false);
        }}
      />
    </div>
  );
}
