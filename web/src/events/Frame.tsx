// The frame shared by the comments and events windows: a narrow sidebar of
// titled sections with counts (Command/Control-B hides it), and a header with
// the current place, which becomes a menu of the same sections in a narrow
// window.
import * as Menu from "@radix-ui/react-dropdown-menu";
import { memo, useEffect, useState, type ReactNode } from "react";
import { keyHint } from "../lib/keys";
import { Icon } from "../ui/icons";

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

/** The marker after the rendered items of a revealed list. */
export function RevealMarker({ markerRef, as: Tag = "div" }: { markerRef: (el: HTMLElement | null) => void; as?: "div" | "li" }) {
  return <Tag ref={markerRef} className="reveal-marker" aria-hidden="true" />;
}

/** Outside text fields, menus and dialogs. */
export function isTypingTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable) return true;
  if (target.closest("input, textarea, select, [role=menu], [role=dialog], [role=listbox]")) return true;
  return false;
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

/** A section's rows; a long one renders as it is scrolled to. */
const SectionRows = memo(function SectionRows({ rows }: { rows: SideRow[] }) {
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

function Place({ place }: { place: string[] }) {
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

function PlaceMenu({ place, sections }: { place: string[]; sections: SideSection[] }) {
  return (
    <Menu.Root>
      <Menu.Trigger asChild>
        <button type="button" className="frame-place-menu">
          <Place place={place} />
          <Icon.Chevron />
        </button>
      </Menu.Trigger>
      <Menu.Portal>
        <Menu.Content className="menu" align="start" sideOffset={4}>
          {sections.map((s, i) => (
            <Menu.Group key={s.title}>
              {i > 0 && <Menu.Separator className="menu-separator" />}
              <Menu.Label className="menu-label">{s.title}</Menu.Label>
              {s.rows.map((r) => (
                <Menu.CheckboxItem key={r.id} className="menu-item" checked={r.selected} onSelect={r.onSelect}>
                  <Menu.ItemIndicator className="menu-indicator">
                    <Icon.Check />
                  </Menu.ItemIndicator>
                  <span className="menu-item-text">{r.label}</span>
                  {r.count !== undefined && <span className="menu-item-detail">{r.count}</span>}
                </Menu.CheckboxItem>
              ))}
            </Menu.Group>
          ))}
        </Menu.Content>
      </Menu.Portal>
    </Menu.Root>
  );
}

/** An empty state: a title and a line. */
export function Empty({ title, text }: { title: string; text: string }) {
  return (
    <div className="frame-empty">
      <p className="frame-empty-title">{title}</p>
      <p className="frame-empty-text">{text}</p>
    </div>
  );
}
