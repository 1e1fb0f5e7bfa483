// Which loaded pages of a conversation are drawn. A long conversation keeps
// hundreds of pages loaded; drawing them all made each page loaded and each
// change cost more the more there were. Only the pages near the view are
// drawn; each of the others stands as an empty block of the height it had
// when last drawn (or of the pages' average height, when never drawn), so
// the scroll height and the places of the drawn pages stay what they were.
//
// Slots are counted from the top of the conversation (the oldest loaded
// page is slot 0); a range holds its first and last slot.

export interface Range {
  first: number;
  last: number;
}

/** How far beyond the view pages are drawn, in view heights, and the
 * fewest pages drawn (all of a short conversation). */
const MARGIN_VIEWS = 1;
export const MIN_PAGES = 4;

/** The heights of the slots: the height each had when last drawn, else the
 * average of those known, else `fallback`. */
export function slotHeights(known: readonly (number | undefined)[], fallback: number): number[] {
  let sum = 0;
  let count = 0;
  for (const h of known) {
    if (h === undefined) continue;
    sum += h;
    count++;
  }
  const guess = count > 0 ? sum / count : fallback;
  return known.map((h) => h ?? guess);
}

/** The slot that holds the point `y` (from the top of the first slot); the
 * first or last slot for a point before or after them all; -1 when there
 * are none. */
export function slotAt(heights: readonly number[], y: number): number {
  let top = 0;
  for (let i = 0; i < heights.length; i++) {
    top += heights[i]!;
    if (y < top) return i;
  }
  return heights.length - 1;
}

/** The slots that meet the band from `top` to `bottom`, grown to hold at
 * least `minPages` slots (towards the end that has more), or null when there
 * are no slots. */
export function slotsIn(heights: readonly number[], top: number, bottom: number, minPages: number): Range | null {
  if (heights.length === 0) return null;
  let first = slotAt(heights, top);
  let last = Math.max(first, slotAt(heights, Math.max(top, bottom - 1)));
  const want = Math.min(minPages, heights.length);
  while (last - first + 1 < want) {
    if (first > 0 && (last === heights.length - 1 || first >= heights.length - 1 - last)) first--;
    else last++;
  }
  return { first, last };
}

/** The range to draw for a view from `viewTop` to `viewBottom`: the drawn
 * range as it is while it still holds the view and half the margin on each
 * side, so that small scrolls draw nothing; else the slots within the whole
 * margin. */
export function drawnFor(heights: readonly number[], viewTop: number, viewBottom: number, drawn: Range | null): Range | null {
  const margin = (viewBottom - viewTop) * MARGIN_VIEWS;
  const need = slotsIn(heights, viewTop - margin / 2, viewBottom + margin / 2, 1);
  if (need === null) return null;
  const count = Math.min(MIN_PAGES, heights.length);
  if (drawn !== null && drawn.first <= need.first && need.last <= drawn.last && drawn.last < heights.length && drawn.last - drawn.first + 1 >= count) {
    return drawn;
  }
  return slotsIn(heights, viewTop - margin, viewBottom + margin, MIN_PAGES);
}

/** The range to draw around one slot (an arrival's target): the slot and
 * its neighbours, as many as `minPages` in all. */
export function drawnAround(count: number, slot: number): Range | null {
  if (count === 0) return null;
  const at = Math.min(Math.max(slot, 0), count - 1);
  return slotsIn(Array.from({ length: count }, () => 1), at, at + 1, MIN_PAGES);
}

/** The slots of a range as page places (0 for the newest page) and back:
 * the newest page is the last slot. */
export const placeOf = (count: number, slot: number) => count - 1 - slot;

export function sameRange(a: Range | null, b: Range | null): boolean {
  return a === b || (a !== null && b !== null && a.first === b.first && a.last === b.last);
}
