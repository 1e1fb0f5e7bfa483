// The page's toaster, kept off what the user is using: the last thing
// focused, pressed or dropped on decides the corner (see toastCorner).
import { useEffect, useState } from "react";
import { Toaster } from "sonner";
import { TOAST_TOP_OFFSET_PX, toastCorner, type ToastCorner } from "./toastCorner";

/** What the user works in when an event reaches `target`: the form, dialog,
 * menu or toolbar around it (the composer as a whole, its buttons with its
 * field), else the control itself. Toasts themselves are not. */
function usedAt(target: EventTarget | null): Element | null {
  if (!(target instanceof Element) || target.closest("[data-sonner-toaster]")) return null;
  return (
    target.closest("form, [role=dialog], [role=menu], [role=toolbar]") ??
    target.closest("button, a[href], input, textarea, select, [role], [tabindex], [contenteditable]") ??
    target
  );
}

export function Toasts() {
  const [corner, setCorner] = useState<ToastCorner>("bottom-right");
  useEffect(() => {
    let used: Element | null = null;
    const place = () => {
      const box = used?.isConnected ? used.getBoundingClientRect() : null;
      setCorner(toastCorner(box, { width: window.innerWidth, height: window.innerHeight }));
    };
    const use = (e: Event) => {
      const next = usedAt(e.target);
      if (next === null) return;
      used = next;
      place();
    };
    const kinds = ["focusin", "pointerdown", "drop"] as const;
    for (const k of kinds) document.addEventListener(k, use, true);
    window.addEventListener("resize", place);
    return () => {
      for (const k of kinds) document.removeEventListener(k, use, true);
      window.removeEventListener("resize", place);
    };
  }, []);
  return <Toaster position={corner} offset={{ top: TOAST_TOP_OFFSET_PX }} mobileOffset={{ top: TOAST_TOP_OFFSET_PX }} closeButton />;
}
