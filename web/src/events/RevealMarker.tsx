// The marker that reveals more of a long list (see useRevealed).

/** The marker after the rendered items of a revealed list. */
export function RevealMarker({ markerRef, as: Tag = "div" }: { markerRef: (el: HTMLElement | null) => void; as?: "div" | "li" }) {
  return <Tag ref={markerRef} className="reveal-marker" aria-hidden="true" />;
}
