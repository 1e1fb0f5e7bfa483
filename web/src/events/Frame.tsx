// The frame shared by the comments and events windows: a narrow sidebar of
// titled sections with counts (Command/Control-B hides it), and a header with
// the current place, which becomes a menu of the same sections in a narrow
// window.
import { useEffect, useState, type ReactNode } from "react";
import { keyHint } from "../lib/keys";
import { PlaceMenu } from "./PlaceMenu";
import { Place } from "./Place";
import { SectionRows } from "./SectionRows";
import { useNarrow } from "./useNarrow";

export interface SideRow {
  id: string;
  label: string;
  count?: number;
  selected: boolean;
  onSelect: () => void;
  icon?: ReactNode;
  /** A toggle (checkbox) rather than a choice. */
  toggle?: boolean;
}

export interface SideSection {
  title: string;
  rows: SideRow[];
}

interface Props {
  label: string;
  sections: SideSection[];
  place: string[];
  tools?: ReactNode;
  sidebarNote?: ReactNode;
  /** The body holds panes that scroll on their own, edge to edge. */
  fill?: boolean;
  children: ReactNode;
}

export function PopupFrame({ label, sections, place, tools, sidebarNote, fill, children }: Props) {
  const narrow = useNarrow();
  const [hidden, setHidden] = useState(false);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key.toLowerCase() !== "b" || !(e.metaKey || e.ctrlKey) || e.altKey || e.shiftKey) return;
      e.preventDefault();
      setHidden((h) => !h);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
  const showSidebar = !narrow && !hidden;

  return (
    <div className={`popup-frame${showSidebar ? "" : " no-sidebar"}`}>
      {showSidebar && (
        <nav className="frame-sidebar" aria-label={`${label} filters`}>
          <div className="frame-sections" data-scroll-box="">
            {sections.map((s) => (
              <section key={s.title} className="frame-section" aria-label={s.title}>
                <h2 className="frame-section-title">{s.title}</h2>
                <ul className="frame-rows">
                  <SectionRows rows={s.rows} />
                </ul>
              </section>
            ))}
            {sidebarNote}
          </div>
          <p className="frame-hint">
            Hide with <kbd>{keyHint(["mod"], "B")}</kbd>
          </p>
        </nav>
      )}
      <div className="frame-main">
        <header className="frame-header">
          {narrow ? <PlaceMenu place={place} sections={sections} /> : <Place place={place} />}
          <div className="frame-tools">{tools}</div>
        </header>
        {narrow && sidebarNote}
        <div className={`frame-body${fill ? " fill" : ""}`} data-scroll-box="">{children}</div>
      </div>
    </div>
  );
}
