// A layout's icon: its docked tabsets as rectangles in proportion, coloured
// by the folder of its first session.
import { iconRects, type IconColour, type Model } from "./model";

export function LayoutIcon({ model, colour }: { model: Model; colour: IconColour }) {
  const rects = iconRects(model);
  const gap = 0.04;
  return (
    <svg className={`layout-icon icon-${colour}`} viewBox="0 0 1 0.75" aria-hidden="true" focusable="false">
      {rects.map((r, i) => (
        <rect key={i} x={r.x + gap / 2} y={r.y * 0.75 + gap / 2} width={Math.max(r.w - gap, 0.01)} height={Math.max(r.h * 0.75 - gap, 0.01)}
          rx={0.05} fill="currentColor" fillOpacity={0.25} stroke="currentColor" />
      ))}
    </svg>
  );
}
