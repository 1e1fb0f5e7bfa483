// The empty state of a popup window's body.

/** An empty state: a title and a line. */
export function Empty({ title, text }: { title: string; text: string }) {
  return (
    <div className="frame-empty">
      <p className="frame-empty-title">{title}</p>
      <p className="frame-empty-text">{text}</p>
    </div>
  );
}
