// Whether the window is narrow.
import { useEffect, useState } from "react";

const NARROW = "(max-width: 47.99rem)";

/** Whether the window is narrow; follows resizing. */
export function useNarrow(): boolean {
  const [narrow, setNarrow] = useState(() => window.matchMedia(NARROW).matches);
  useEffect(() => {
    const m = window.matchMedia(NARROW);
    const on = () => setNarrow(m.matches);
    m.addEventListener("change", on);
    return () => m.removeEventListener("change", on);
  }, []);
  return narrow;
}
