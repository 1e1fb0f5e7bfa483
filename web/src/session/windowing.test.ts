import { describe, expect, it } from "vitest";
import { drawnAround, drawnFor, MIN_PAGES, slotAt, slotHeights, slotsIn, type Range } from "./windowing";

/** `n` pages of `h` px each. */
const even = (n: number, h = 1000) => Array.from({ length: n }, () => h);

describe("the heights of pages not drawn", () => {
  it.each([
    ["all known", [100, 200, 300], [100, 200, 300]],
    ["unknown ones take the average of the known", [100, undefined, 300, undefined], [100, 200, 300, 200]],
    ["none known: the fallback", [undefined, undefined], [1600, 1600]],
    ["no pages", [], []],
  ] as const)("%s", (_name, known, heights) => {
    expect(slotHeights(known, 1600)).toEqual(heights);
  });
});

describe("the page at a point", () => {
  it.each([
    ["the first page's top", [100, 200, 300], 0, 0],
    ["just before the second page", [100, 200, 300], 99.5, 0],
    ["the second page's top", [100, 200, 300], 100, 1],
    ["the last page's bottom edge", [100, 200, 300], 599, 2],
    ["past the end", [100, 200, 300], 5000, 2],
    ["before the start", [100, 200, 300], -50, 0],
    ["no pages", [], 10, -1],
  ] as const)("%s", (_name, heights, y, slot) => {
    expect(slotAt(heights, y)).toBe(slot);
  });
});

describe("the pages in a band", () => {
  it.each<[string, number[], number, number, number, Range | null]>([
    ["one page holds the band", even(10), 2100, 2900, 1, { first: 2, last: 2 }],
    ["the band across two pages", even(10), 2500, 3500, 1, { first: 2, last: 3 }],
    ["a band ending on a page's edge leaves the next out", even(10), 2500, 3000, 1, { first: 2, last: 2 }],
    ["grown to the fewest pages, both ways", even(10), 4100, 4900, 4, { first: 3, last: 6 }],
    ["grown downwards at the top", even(10), 0, 500, 4, { first: 0, last: 3 }],
    ["grown upwards at the bottom", even(10), 9500, 9900, 4, { first: 6, last: 9 }],
    ["fewer pages than the fewest: all", even(3), 0, 100, 4, { first: 0, last: 2 }],
    ["pages of very different heights", [50, 50, 5000, 50, 50], 100, 900, 1, { first: 2, last: 2 }],
    ["no pages", [], 0, 100, 4, null],
  ])("%s", (_name, heights, top, bottom, min, range) => {
    expect(slotsIn(heights, top, bottom, min)).toEqual(range);
  });
});

describe("the pages drawn for a view", () => {
  // Pages of 1,000 px, a view of 800 px: the margin is 800 px each side,
  // and the drawn range stays while it holds 400 px on each side.
  it.each<[string, number[], number, Range | null, Range | null]>([
    ["a short conversation: every page", even(3), 1000, null, { first: 0, last: 2 }],
    ["at the newest page of many: the newest ones", even(500), 499_200, null, { first: 496, last: 499 }],
    ["at the oldest page of many: the oldest ones", even(500), 0, null, { first: 0, last: 3 }],
    ["a small scroll keeps what is drawn", even(500), 250_100, { first: 248, last: 251 }, { first: 248, last: 251 }],
    ["past half the margin: drawn anew around the view", even(500), 251_700, { first: 248, last: 251 }, { first: 250, last: 253 }],
    ["a jump far away: drawn anew there", even(500), 10_100, { first: 248, last: 251 }, { first: 9, last: 12 }],
    ["a drawn range past the pages there are: drawn anew", even(4), 0, { first: 2, last: 6 }, { first: 0, last: 3 }],
    ["a drawn range smaller than the fewest: grown", even(10), 5100, { first: 4, last: 6 }, { first: 3, last: 6 }],
    ["no pages", [], 0, null, null],
  ])("%s", (_name, heights, top, drawn, range) => {
    expect(drawnFor(heights, top, top + 800, drawn)).toEqual(range);
  });

  it("never draws more pages than the view and its margins meet, or the fewest", () => {
    const heights = even(560, 300);
    for (let top = 0; top < 560 * 300; top += 7_919) {
      const r = drawnFor(heights, top, top + 900, null)!;
      expect(r.last - r.first + 1).toBeLessThanOrEqual(Math.max(MIN_PAGES, Math.ceil((900 * 3) / 300) + 1));
      expect(r.first * 300).toBeLessThanOrEqual(top);
      expect((r.last + 1) * 300).toBeGreaterThanOrEqual(top + 900);
    }
  });
});

describe("the pages drawn around an arrival's target", () => {
  it.each<[string, number, number, Range | null]>([
    ["in the middle", 100, 50, { first: 48, last: 51 }],
    ["the oldest page", 100, 0, { first: 0, last: 3 }],
    ["the newest page", 100, 99, { first: 96, last: 99 }],
    ["fewer pages than the fewest", 2, 1, { first: 0, last: 1 }],
    ["no pages", 0, 0, null],
  ])("%s", (_name, count, slot, range) => {
    expect(drawnAround(count, slot)).toEqual(range);
  });
});
