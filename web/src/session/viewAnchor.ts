// What the reader sees at the top of the conversation's view, taken just
// before the drawn pages change and put back right after: the first message
// in view and how far it stands from the view's top, or, when the view's top
// is over a page not drawn, that page's block. Reading positions this way
// keeps the view on the same message, to the pixel, whatever was drawn or
// loaded above it.

export interface ViewAnchor {
  message: string | null;
  messageOffset: number;
  page: string;
  pageOffset: number;
}

/** The first of `items` (in the order they stand on the page) whose bottom
 * is below `y`, or -1. */
function firstBelow(items: ArrayLike<Element>, y: number): number {
  let lo = 0;
  let hi = items.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (items[mid]!.getBoundingClientRect().bottom > y) hi = mid;
    else lo = mid + 1;
  }
  return lo < items.length ? lo : -1;
}

/** The anchor of the view of `scroller`, whose pages are the children of
 * `content` (each with its place in "data-page"); null when no page is in
 * view. The first message in view is taken even when the top of the view is
 * over a page not drawn above it: that page's height may change once drawn,
 * the message's place in the text does not. */
export function anchorOf(scroller: HTMLElement, content: HTMLElement): ViewAnchor | null {
  const view = scroller.getBoundingClientRect();
  const slots = content.children;
  const at = firstBelow(slots, view.top);
  if (at < 0) return null;
  const slot = slots[at] as HTMLElement;
  const anchor: ViewAnchor = { message: null, messageOffset: 0, page: slot.dataset["page"] ?? "", pageOffset: slot.getBoundingClientRect().top - view.top };
  for (let i = at; i < slots.length && slots[i]!.getBoundingClientRect().top < view.bottom; i++) {
    const articles = slots[i]!.querySelectorAll<HTMLElement>(":scope > article");
    const on = firstBelow(articles, view.top);
    if (on < 0) continue;
    const top = articles[on]!.getBoundingClientRect().top;
    if (top >= view.bottom) break;
    anchor.message = articles[on]!.dataset["messageId"] ?? null;
    anchor.messageOffset = top - view.top;
    break;
  }
  return anchor;
}

/** Scrolls `scroller` so that the anchor stands where it stood; false when
 * neither its message nor its page is there any more. */
export function restoreAnchor(scroller: HTMLElement, content: HTMLElement, anchor: ViewAnchor): boolean {
  const top = scroller.getBoundingClientRect().top;
  const message = anchor.message !== null ? content.querySelector<HTMLElement>(`[data-message-id="${CSS.escape(anchor.message)}"]`) : null;
  const [el, offset] = message !== null ? [message, anchor.messageOffset] : [content.querySelector<HTMLElement>(`:scope > [data-page="${CSS.escape(anchor.page)}"]`), anchor.pageOffset];
  if (el === null) return false;
  scroller.scrollTop += el.getBoundingClientRect().top - top - offset;
  return true;
}
