// Wires the seen rule to a pane: its visible share from an intersection
// observer, the window's focus from focus and blur events.
import { useEffect, useRef, type RefObject } from "react";
import type { Session } from "../contract/records";
import { SeenWatch, isUnseen } from "../lib/seen";

export function useSeenRule(pane: RefObject<HTMLElement | null>, session: Session | undefined, markSeen: (id: string) => void) {
  const watch = useRef<SeenWatch | null>(null);
  const id = session?.id;
  const unseen = session !== undefined && isUnseen(session);

  useEffect(() => {
    const element = pane.current;
    if (element === null || id === undefined) return;
    const w = new SeenWatch(() => markSeen(id));
    watch.current = w;
    w.update({ focused: document.hasFocus() });
    const observer = new IntersectionObserver(
      (entries) => {
        for (const e of entries) w.update({ visibleShare: e.isIntersecting ? e.intersectionRatio : 0 });
      },
      { threshold: [0, 0.25, 0.5, 0.75, 1] },
    );
    observer.observe(element);
    const onFocus = () => w.update({ focused: true });
    const onBlur = () => w.update({ focused: false });
    window.addEventListener("focus", onFocus);
    window.addEventListener("blur", onBlur);
    return () => {
      observer.disconnect();
      window.removeEventListener("focus", onFocus);
      window.removeEventListener("blur", onBlur);
      w.stop();
      watch.current = null;
    };
  }, [pane, id, markSeen]);

  useEffect(() => {
    watch.current?.update({ unseen });
  }, [unseen, id]);
}
