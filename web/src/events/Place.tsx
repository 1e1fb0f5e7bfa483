// Where the popup frame is: the parts of the current place, last one strongest.

export function Place({ place }: { place: string[] }) {
  return (
    <h1 className="frame-place">
      {place.map((p, i) => (
        <span key={i} className={i === place.length - 1 ? "frame-place-last" : "frame-place-part"}>
          {i > 0 && <span className="frame-place-sep" aria-hidden="true"> / </span>}
          {p}
        </span>
      ))}
    </h1>
  );
}
