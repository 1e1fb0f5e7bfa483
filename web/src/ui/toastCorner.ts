// Where toasts show: in the bottom-right corner, unless the control the user
// is using sits there, when they show in the top-right corner instead. A
// toast stays for seconds; over the composer's "Add comment" it would hide
// the very button the user is about to press again.

export type ToastCorner = "bottom-right" | "top-right";

interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** The toaster's column: its toasts' width and its offset from the window's
 * edge on both sides (the toast component's own figures); in a window this
 * narrow or narrower, toasts take the whole width. */
const TOAST_COLUMN_PX = 356 + 2 * 24;
const FULL_WIDTH_BELOW_PX = 600;

/** The corner for toasts while `control` (in the window's coordinates) is
 * the control in use: the bottom one unless the control reaches into the
 * toaster's column in the lower half of the window. */
export function toastCorner(control: Box | null, view: { width: number; height: number }): ToastCorner {
  if (control === null) return "bottom-right";
  const columnLeft = view.width <= FULL_WIDTH_BELOW_PX ? 0 : view.width - TOAST_COLUMN_PX;
  const inColumn = control.right > columnLeft && control.left < view.width;
  const low = control.bottom > view.height / 2;
  return inColumn && low ? "top-right" : "bottom-right";
}
