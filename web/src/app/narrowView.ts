// Which side a narrow main window shows. Below the width of the sidebar and a
// pane side by side, the window shows one of them: the item the user opened
// takes the place of the list, and a control goes back to the list.

export type NarrowView = "list" | "item";

/** The state a navigation carries when it only changes the sidebar's list. */
export const SHOW_LIST = { showList: true } as const;

export function showsList(state: unknown): boolean {
  return typeof state === "object" && state !== null && (state as { showList?: unknown }).showList === true;
}

/** The side shown after a navigation: an opening (a new entry, or a step
 * through the history) shows the item; a change of list shows the list; the
 * page's own corrections of the address (replacing it, as the workspace does
 * when it lands on a layout's tab) keep the side shown before. */
export function narrowViewAfter(before: NarrowView, navigation: "PUSH" | "POP" | "REPLACE", showList: boolean): NarrowView {
  if (showList) return "list";
  if (navigation === "REPLACE") return before;
  return "item";
}
