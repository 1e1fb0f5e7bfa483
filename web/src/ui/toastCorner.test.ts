import { describe, expect, it } from "vitest";
import { toastCorner } from "./toastCorner";

const box = (left: number, top: number, right: number, bottom: number) => ({ left, top, right, bottom });

describe("the corner toasts show in", () => {
  const wide = { width: 1280, height: 860 };
  it.each([
    ["no control in use", null, wide, "bottom-right"],
    // The composer's "Add comment" at the bottom right of a session pane.
    ["a button at the bottom right", box(1130, 800, 1230, 830), wide, "top-right"],
    ["a button just inside the toaster's column, low", box(800, 800, 877, 830), wide, "top-right"],
    ["a button left of the toaster's column, low", box(700, 800, 876, 830), wide, "bottom-right"],
    ["a button at the top right", box(1130, 20, 1230, 50), wide, "bottom-right"],
    ["a control reaching below the middle", box(1000, 300, 1200, 431), wide, "top-right"],
    ["a control ending above the middle", box(1000, 300, 1200, 430), wide, "bottom-right"],
    // Narrow windows show toasts across the whole width.
    ["a button at the bottom left of a narrow window", box(10, 700, 100, 730), { width: 600, height: 800 }, "top-right"],
    ["a button at the bottom left of a wider window", box(10, 700, 100, 730), { width: 601, height: 800 }, "bottom-right"],
  ] as const)("%s", (_what, control, view, corner) => {
    expect(toastCorner(control, view)).toBe(corner);
  });
});
