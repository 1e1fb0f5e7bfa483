// Where a key press belongs to a field rather than to the window.

/** Outside text fields, menus and dialogs. */
export function isTypingTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable) return true;
  if (target.closest("input, textarea, select, [role=menu], [role=dialog], [role=listbox]")) return true;
  return false;
}
