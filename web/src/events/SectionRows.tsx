// The rows of one sidebar section of the popup frame.
import { memo } from "react";
import { Icon } from "../ui/icons";
import type { SideRow } from "./Frame";
import { RevealMarker } from "./RevealMarker";
import { useRevealed } from "./useRevealed";

/** A section's rows; a long one renders as it is scrolled to. */
export const SectionRows = memo(function SectionRows({ rows }: { rows: SideRow[] }) {
  const [shown, marker] = useRevealed(rows.length, 24, 40);
  return (
    <>
      {rows.slice(0, shown).map((r) => (
        <li key={r.id}>
          <button type="button" className="frame-row" aria-pressed={r.selected} data-toggle={r.toggle ? "" : undefined} data-dim={r.count === 0 ? "" : undefined} onClick={r.onSelect}>
            {r.toggle ? <span className="frame-check" aria-hidden="true">{r.selected && <Icon.Check />}</span> : r.icon}
            <span className="frame-row-label">{r.label}</span>
            {r.count !== undefined && <span className="frame-row-count">{r.count}</span>}
          </button>
        </li>
      ))}
      {shown < rows.length && <RevealMarker as="li" markerRef={marker} />}
    </>
  );
});
