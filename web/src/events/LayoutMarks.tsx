// The layouts that hold an item, as a mark beside its name.
import { layoutHue } from "../layouts/model";
import type { LayoutMark } from "./groups";

/** Which layouts hold an item: the first one's name with its coloured dot,
 * and how many others; every name in the tooltip. */
export function LayoutMarks({ marks }: { marks: readonly LayoutMark[] | undefined }) {
  if (!marks || marks.length === 0) return null;
  const first = marks[0]!;
  return (
    <span className="layout-marks" title={marks.map((m) => m.name).join(", ")}>
      <span className="layout-dot" aria-hidden="true" style={{ background: `hsl(${layoutHue(first.id)} 70% 60%)` }} />
      <span className="layout-mark-name">{first.name}</span>
      {marks.length > 1 && <span className="layout-mark-more">+{marks.length - 1}</span>}
    </span>
  );
}
