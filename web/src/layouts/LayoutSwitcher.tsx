// Control-Tab (Control and the backquote key in a browser): a dialog of the
// layouts; each press moves on (Shift back), releasing Control switches,
// Escape or leaving the window cancels.
import { useEffect, useRef, useState } from "react";
import type { Layout } from "../contract/records";
import { keyHint } from "../lib/keys";
import { LayoutIcon } from "./LayoutIcon";
import type { Summary } from "./list";
import { folderColour, normalize } from "./model";

const SWITCHER_TEXTS = {
  title: "Switch layout",
  next: " next",
  back: " back",
  release: () => `release ${keyHint(["ctrl"])} to switch`,
  cancel: " cancel",
} as const;

const inDesktop = () => window.__VELQUIN_DESKTOP__ !== undefined;
export const switchKeyLabel = () => (inDesktop() ? "Tab" : "`");
const isSwitchKey = (e: KeyboardEvent) => e.ctrlKey && !e.metaKey && !e.altKey && (inDesktop() ? e.key === "Tab" : e.code === "Backquote");

interface Props {
  order: string[];
  layouts: ReadonlyMap<string, Layout>;
  summaries: ReadonlyMap<string, Summary>;
  shownId: string | null;
  onSwitch: (l: Layout) => void;
}

export function LayoutSwitcher({ order, layouts, summaries, shownId, onSwitch }: Props) {
  const [state, setState] = useState<{ tiles: string[]; at: number } | null>(null);
  const latest = useRef({ order, layouts, shownId, onSwitch, state });
  latest.current = { order, layouts, shownId, onSwitch, state };

  useEffect(() => {
    const down = (e: KeyboardEvent) => {
      const { order: o, state: s } = latest.current;
      if (s !== null && e.key === "Escape") {
        e.preventDefault();
        setState(null);
        return;
      }
      if (!isSwitchKey(e)) return;
      if (s === null && o.length < 2) return;
      e.preventDefault();
      if (s === null) setState({ tiles: o, at: 1 });
      else setState({ tiles: s.tiles, at: (s.at + (e.shiftKey ? -1 : 1) + s.tiles.length) % s.tiles.length });
    };
    const up = (e: KeyboardEvent) => {
      const { state: s, layouts: ls, shownId: shown, onSwitch: go } = latest.current;
      if (s === null || e.key !== "Control") return;
      setState(null);
      const id = s.tiles[s.at];
      const l = id !== undefined ? ls.get(id) : undefined;
      if (l && l.id !== shown) go(l);
    };
    const blur = () => setState(null);
    window.addEventListener("keydown", down, true);
    window.addEventListener("keyup", up, true);
    window.addEventListener("blur", blur);
    return () => {
      window.removeEventListener("keydown", down, true);
      window.removeEventListener("keyup", up, true);
      window.removeEventListener("blur", blur);
    };
  }, []);

  if (state === null) return null;
  const key = switchKeyLabel();
  return (
    <>
      <div className="dialog-overlay" />
      <div className="switcher" role="dialog" aria-modal="true" aria-labelledby="switcher-title" aria-describedby="switcher-keys">
        <h2 id="switcher-title">{SWITCHER_TEXTS.title}</h2>
        <ul className="switcher-tiles" role="listbox" aria-label={SWITCHER_TEXTS.title}>
          {state.tiles.map((id, i) => {
            const l = layouts.get(id);
            if (!l) return null;
            return (
              <li key={id} className="switcher-tile" role="option" aria-selected={i === state.at}>
                <LayoutIcon model={normalize(l.model)} colour={folderColour(summaries.get(id)?.folder)} />
                <span>{l.name}</span>
              </li>
            );
          })}
        </ul>
        <p id="switcher-keys">
          <span><kbd>{key}</kbd>{SWITCHER_TEXTS.next}</span>
          <span><kbd>{keyHint(["shift"])}</kbd>{SWITCHER_TEXTS.back}</span>
          <span>{SWITCHER_TEXTS.release()}</span>
          <span><kbd>Esc</kbd>{SWITCHER_TEXTS.cancel}</span>
        </p>
      </div>
    </>
  );
}
