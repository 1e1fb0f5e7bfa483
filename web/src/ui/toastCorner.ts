// Where toasts show: in the bottom-right corner, unless what the user is
// working in reaches there (the composer at the bottom of a pane), when they
// show in the top-right corner instead. A toast stays for seconds; over the
// composer's "Add comment" it would hide the very button the user is about
// to press again.

export type ToastCorner = "bottom-right" | "top-right";

interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** The room toasts take in their corner: their width and offset from the
 * window's edges (the toast component's own figures), and the height of a
 * toast of two lines with the edges of two more stacked behind it. In a
 * window this narrow or narrower, toasts take the whole width. */
const TOAST_WIDTH_PX = 356;
const TOAST_OFFSET_PX = 24;
const TOAST_STACK_PX = 120;
/** Toasts at the top keep below the windows' header bars (a pane's head, a
 * popup's header), whose buttons they would cover otherwise. */
export const TOAST_TOP_OFFSET_PX = 52;
const FULL_WIDTH_UP_TO_PX = 600;

function overlaps(a: Box, b: Box): boolean {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

/** The corner for toasts while `used` (in the window's coordinates) is what
 * the user works in: the bottom one unless `used` reaches into the room
 * toasts take there and not into the room they take at the top. */
export function toastCorner(used: Box | null, view: { width: number; height: number }): ToastCorner {
  if (used === null) return "bottom-right";
  const left = view.width <= FULL_WIDTH_UP_TO_PX ? 0 : view.width - TOAST_OFFSET_PX - TOAST_WIDTH_PX;
  const bottom = { left, right: view.width, top: view.height - TOAST_OFFSET_PX - TOAST_STACK_PX, bottom: view.height };
  const top = { left, right: view.width, top: TOAST_TOP_OFFSET_PX, bottom: TOAST_TOP_OFFSET_PX + TOAST_STACK_PX };
  return overlaps(used, bottom) && !overlaps(used, top) ? "top-right" : "bottom-right";
}
