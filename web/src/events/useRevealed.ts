// Long lists rendered as they are scrolled to.
import { useEffect, useState } from "react";

/** Where a revealed list scrolls: the nearest box marked as scrolling (read
 * from the markup, as asking for computed styles would lay out the page),
 * else the page itself. */
const SCROLL_BOX = "[data-scroll-box]";

/** How many of `total` items to render: a first screenful, then more each
 * time the marker placed after the last rendered item comes near the visible
 * part of its scrolling box. A long day or list costs what is looked at, not
 * its length. Returns the count and the ref for the marker. */
export function useRevealed(total: number, first = 20, step = 40): [number, (el: HTMLElement | null) => void] {
  const [shown, setShown] = useState(first);
  const [marker, setMarker] = useState<HTMLElement | null>(null);
  useEffect(() => {
    if (marker === null || shown >= total) return;
    const observer = new IntersectionObserver((entries) => {
      if (entries.some((e) => e.isIntersecting)) setShown((n) => n + step);
    }, { root: marker.closest<HTMLElement>(SCROLL_BOX), rootMargin: "600px 0px" });
    observer.observe(marker);
    return () => observer.disconnect();
  }, [marker, shown, total, step]);
  return [Math.min(shown, total), setMarker];
}
