import { describe, expect, it } from "vitest";
import { toastCorner } from "./toastCorner";

const box = (left: number, top: number, right: number, bottom: number) => ({ left, top, right, bottom });

describe("the corner toasts show in", () => {
  const wide = { width: 1280, height: 860 };
  it.each([
    ["nothing in use", null, wide, "bottom-right"],
    // A session pane's composer, its buttons at its bottom right.
    ["the composer at the bottom of a pane", box(464, 720, 1264, 844), wide, "top-right"],
    ["a form reaching just into the toasts' column, low", box(400, 760, 901, 844), wide, "top-right"],
    ["a form ending left of the toasts' column, low", box(400, 760, 900, 844), wide, "bottom-right"],
    ["a form ending above the toasts' room", box(900, 500, 1200, 716), wide, "bottom-right"],
    ["a form reaching into the toasts' room", box(900, 500, 1200, 717), wide, "top-right"],
    ["a button at the top right", box(1130, 20, 1230, 50), wide, "bottom-right"],
    ["a form low and reaching up into the toasts' room at the top", box(900, 171, 1200, 844), wide, "bottom-right"],
    ["a form low and ending just under the toasts' room at the top", box(900, 172, 1200, 844), wide, "top-right"],
    // Where toasts would cover it in both corners, they stay at the bottom.
    ["a list as tall as the window", box(900, 0, 1280, 860), wide, "bottom-right"],
    // Narrow windows show toasts across the whole width.
    ["a form at the bottom left of a narrow window", box(10, 700, 100, 780), { width: 600, height: 800 }, "top-right"],
    ["a form at the bottom left of a wider window", box(10, 700, 100, 780), { width: 601, height: 800 }, "bottom-right"],
  ] as const)("%s", (_what, used, view, corner) => {
    expect(toastCorner(used, view)).toBe(corner);
  });
});
