// Focus across the two sides of a narrow main window. When the list gives way
// to the item opened from it, the focused row is hidden and the browser drops
// focus to the page: focus goes to the opened pane's title instead. "Back to
// the list" brings focus back to the row the user came from.
import { useEffect, useRef, type RefObject } from "react";
import type { NarrowView } from "./narrowView";

/** The width below which the window shows one side at a time (app.css). */
const NARROW_QUERY = "(max-width: 44rem)";
/** How long an opened pane may take to show its title (its data loading). */
const PANE_WAIT_MS = 3000;

const shown = (e: Element) => e.getClientRects().length > 0;

/** The title of the pane shown in the workspace's active group, else of any
 * shown pane. */
function openedPaneTitle(root: Element): HTMLElement | null {
  const titles = [...root.querySelectorAll<HTMLElement>(".workspace [data-pane-title]")].filter(shown);
  return titles.find((t) => t.closest(".dv-active-group")) ?? titles[0] ?? null;
}

export function useNarrowFocus(root: RefObject<HTMLElement | null>, view: NarrowView) {
  // The last control focused in the list, and its address, to find its row
  // again should the list have drawn it anew meanwhile.
  const inList = useRef<{ el: HTMLElement; href: string | null } | null>(null);
  const cameFrom = useRef<{ el: HTMLElement; href: string | null } | null>(null);
  const before = useRef(view);

  useEffect(() => {
    const el = root.current;
    if (!el) return;
    const onFocus = (e: FocusEvent) => {
      const t = e.target;
      if (t instanceof HTMLElement && t.closest(".sidebar")) inList.current = { el: t, href: t.closest("a")?.getAttribute("href") ?? null };
    };
    el.addEventListener("focusin", onFocus);
    return () => el.removeEventListener("focusin", onFocus);
  }, [root]);

  useEffect(() => {
    const was = before.current;
    before.current = view;
    const el = root.current;
    if (!el || was === view || !window.matchMedia(NARROW_QUERY).matches) return;
    if (view === "item") {
      // Only focus the list lost moves: focus elsewhere (the palette's
      // field, a menu) stays where the user put it.
      const active = document.activeElement;
      const lost = active === null || active === document.body || !!active.closest(".sidebar");
      if (!lost) return;
      cameFrom.current = inList.current;
      let frame = 0;
      const end = performance.now() + PANE_WAIT_MS;
      const focusPane = () => {
        const a = document.activeElement;
        if (a !== null && a !== document.body && !a.closest(".sidebar")) return; // the user moved on
        const title = openedPaneTitle(el);
        if (title) title.focus({ preventScroll: true });
        else if (performance.now() < end) frame = requestAnimationFrame(focusPane);
      };
      focusPane();
      return () => cancelAnimationFrame(frame);
    }
    const from = cameFrom.current;
    if (!from) return;
    const row =
      from.el.isConnected && shown(from.el)
        ? from.el
        : from.href !== null
          ? el.querySelector<HTMLElement>(`.sidebar a[href="${CSS.escape(from.href)}"]`)
          : null;
    row?.focus({ preventScroll: false });
  }, [root, view]);
}
