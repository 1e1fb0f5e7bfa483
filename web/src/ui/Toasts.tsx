// The page's toaster, kept off the control in use: the last one focused or
// pressed decides the corner (see toastCorner).
import { useEffect, useState } from "react";
import { Toaster } from "sonner";
import { toastCorner, type ToastCorner } from "./toastCorner";

/** The control an event reached: the nearest focusable or pressable element. */
function controlOf(target: EventTarget | null): Element | null {
  if (!(target instanceof Element) || target.closest("[data-sonner-toaster]")) return null;
  return target.closest("button, a[href], input, textarea, select, [role], [tabindex], [contenteditable]") ?? target;
}

export function Toasts() {
  const [corner, setCorner] = useState<ToastCorner>("bottom-right");
  useEffect(() => {
    let control: Element | null = null;
    const place = () => {
      const box = control?.isConnected ? control.getBoundingClientRect() : null;
      setCorner(toastCorner(box, { width: window.innerWidth, height: window.innerHeight }));
    };
    const use = (e: Event) => {
      const next = controlOf(e.target);
      if (next === null) return;
      control = next;
      place();
    };
    document.addEventListener("focusin", use, true);
    document.addEventListener("pointerdown", use, true);
    window.addEventListener("resize", place);
    return () => {
      document.removeEventListener("focusin", use, true);
      document.removeEventListener("pointerdown", use, true);
      window.removeEventListener("resize", place);
    };
  }, []);
  return <Toaster position={corner} closeButton />;
}
