// The conversation's window on its loaded pages, and the view kept on what is
// read.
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
import { useViewValue } from "./useViewValue";
import { anchorOf, restoreAnchor, type ViewAnchor } from "./viewAnchor";
import { drawnAround, drawnFor, MIN_PAGES, placeOf, sameRange, slotHeights, type Range } from "./windowing";

const BOTTOM_SLACK = 32;
/** The newest messages drawn first when the pane opens; doubled until they
 * fill the view (a reply is often taller than the view on its own). */
const FIRST_ROWS = 1;
/** The height taken for a page while no page has been drawn. */
const PAGE_GUESS = 1600;

/** The drawn pages by their places from the newest page, which stay when
 * earlier pages are loaded; null for the newest pages. */
interface Drawn {
  newest: number;
  oldest: number;
}

const drawnOf = (count: number, range: Range | null): Drawn | null =>
  range === null ? null : { newest: placeOf(count, range.last), oldest: placeOf(count, range.first) };

interface Options {
  /** The loaded pages. */
  count: number;
  /** The messages of the newest page. */
  newestCount: number;
  /** Messages are shown, so the content is there to watch. */
  ready: boolean;
  /** An arrival at a message is under way: it chooses what is drawn and
   * where the view goes, and the view holds meanwhile. */
  arriving: boolean;
  fetchingEarlier: boolean;
  /** The pane opens on the newest messages, drawn a few first. */
  startAtNewest: boolean;
}

export function usePageWindow({ count, newestCount, ready, arriving, fetchingEarlier, startAtNewest }: Options) {
  const scroller = useRef<HTMLDivElement>(null);
  const content = useRef<HTMLDivElement>(null);
  const atBottom = useRef(true);
  const lastTop = useRef({ top: 0, height: 0 });
  const showNewest = useViewValue(false);
  const arrivingNow = useRef(arriving);
  arrivingNow.current = arriving;
  // An earlier page asked for by the reader: until it has come the view
  // holds on what is read, even at the bottom of a short conversation.
  const keep = useRef<{ count: number; seen: boolean } | null>(null);
  // How many of the newest messages are drawn while the pane opens; null
  // once all are. An arrival draws all at once, as it looks for its target.
  const [tail, setTail] = useState<number | null>(startAtNewest ? FIRST_ROWS : null);
  const [drawn, setDrawn] = useState<Drawn | null>(null);
  // The height of each page (by place) when it was last drawn.
  const measured = useRef(new Map<number, number>());
  const anchor = useRef<ViewAnchor | null>(null);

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
  const shownCount = tail !== null ? Math.min(tail, newestCount) : newestCount;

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
    const held = k !== null || arriving || !atBottom.current;
    if (k !== null) {
      if (fetchingEarlier) k.seen = true;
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
    if (arriving || tail !== null || count === 0 || !scroller.current || !content.current) return;
    const band = viewBand();
    const next = drawnFor(heightsNow(), band.top, band.bottom, range);
    if (next !== null && !sameRange(next, range)) setDrawn(drawnOf(count, next));
  }, [arriving, tail, count, range, heightsNow, viewBand]);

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
    if (arriving) setTail(null);
  }, [arriving]);

  // Rows settling their height, a diagram drawn late: the heights of the
  // drawn pages are noted again, and the view stays on the newest while the
  // reader is at the bottom.
  useEffect(() => {
    const el = scroller.current;
    const inner = content.current;
    if (!ready || !el || !inner) return;
    const o = new ResizeObserver(() => {
      measure();
      if (atBottom.current && !arrivingNow.current && keep.current === null) el.scrollTop = el.scrollHeight;
    });
    o.observe(inner);
    return () => o.disconnect();
  }, [ready, measure]);

  /** Holds the view on what is read until the earlier page asked for now has come. */
  const holdForEarlier = useCallback(() => {
    keep.current = { count, seen: false };
  }, [count]);

  /** Draws the pages around a slot (0 for the oldest loaded page). */
  const drawPagesAround = useCallback((slot: number) => setDrawn(drawnOf(count, drawnAround(count, slot))), [count]);

  /** The view no longer follows the newest message. */
  const leaveBottom = useCallback(() => {
    atBottom.current = false;
  }, []);

  /** Brings an element to the top of the view, 8 px below its edge. */
  const bringToTop = useCallback((target: HTMLElement) => {
    const el = scroller.current!;
    el.scrollTop += target.getBoundingClientRect().top - el.getBoundingClientRect().top - 8;
  }, []);

  /** Back to the newest message, with the newest pages drawn. */
  const toNewest = useCallback(() => {
    const el = scroller.current;
    if (el) el.scrollTop = el.scrollHeight;
    atBottom.current = true;
    setDrawn(null);
    showNewest.set(false);
  }, [showNewest]);

  const noteAnchor = () => {
    if (scroller.current && content.current) anchor.current = anchorOf(scroller.current, content.current);
  };

  /** Follows a scroll: whether the reader left the newest message, and the
   * pages drawn. Returns the page heights and the view's band, for what
   * else follows the view; null while nothing is shown. */
  const onScroll = () => {
    const el = scroller.current;
    const inner = content.current;
    if (!el || !inner) return null;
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
    if (!arrivingNow.current && tail === null) {
      const next = drawnFor(heights, band.top, band.bottom, range);
      if (next !== null && !sameRange(next, range)) startTransition(() => setDrawn(drawnOf(count, next)));
    }
    return { heights, band };
  };

  return {
    scroller, content, range, tail, heightsNow, showNewest,
    holdForEarlier, drawPagesAround, leaveBottom, bringToTop, toNewest, noteAnchor, onScroll,
  };
}
