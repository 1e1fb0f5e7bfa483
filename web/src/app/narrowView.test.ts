import { describe, expect, it } from "vitest";
import { SHOW_LIST, narrowViewAfter, showsList, type NarrowView } from "./narrowView";

describe("the side a narrow main window shows", () => {
  it.each([
    ["an item opened from the list", "list", "PUSH", false, "item"],
    ["another item opened over an item", "item", "PUSH", false, "item"],
    ["a step back through the history", "list", "POP", false, "item"],
    ["a change of list", "item", "PUSH", true, "list"],
    ["the workspace landing on a layout's tab from the list", "list", "REPLACE", false, "list"],
    ["the workspace moving to another tab of the item shown", "item", "REPLACE", false, "item"],
  ] as const)("%s", (_name, before: NarrowView, navigation, showList, expected) => {
    expect(narrowViewAfter(before, navigation, showList)).toBe(expected);
  });

  it.each([
    [SHOW_LIST, true],
    [null, false],
    [undefined, false],
    [{ showList: "yes" }, false],
    [{ other: true }, false],
  ])("reads the state %j as a change of list: %s", (state, expected) => {
    expect(showsList(state)).toBe(expected);
  });
});
