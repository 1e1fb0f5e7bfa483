// The menu of a tabset's tabs that do not fit its strip: "{} more tabs",
// listing them with their icons and labels; choosing one selects it (its tab
// then scrolls into the strip).
import * as Menu from "@radix-ui/react-dropdown-menu";
import type { DockviewApi, DockviewGroupPanel } from "dockview";
import { useEffect, useState } from "react";
import { useTabLabel } from "./TabLabel";

const MORE_TABS_TEXTS = {
  label: (n: number) => `${n} more tabs`,
  title: "More tabs",
} as const;

const same = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((x, i) => x === b[i]);

/** Scrolls the strip so that its active tab is wholly inside it, when it
 * fits. The strip scrolls to a tab as it is chosen, but not when it is drawn
 * first or when it narrows (as when this menu's button appears), which left
 * the active tab under the button or past the strip's end. */
function revealActive(strip: HTMLElement): void {
  const tab = strip.querySelector<HTMLElement>(".dv-tab.dv-active-tab");
  if (tab === null) return;
  const box = strip.getBoundingClientRect();
  const r = tab.getBoundingClientRect();
  if (r.left < box.left) strip.scrollLeft -= box.left - r.left;
  else if (r.right > box.right) strip.scrollLeft += Math.min(r.right - box.right, r.left - box.left);
}

/** The paths of the tabs of `group` that are not wholly inside its strip;
 * measured again when the strip is resized or scrolled and when its tabs
 * change, the active tab brought inside it first unless the user scrolled. */
function useHiddenTabs(group: DockviewGroupPanel): string[] {
  const [hidden, setHidden] = useState<string[]>([]);
  useEffect(() => {
    const strip = group.element.querySelector<HTMLElement>(".dv-tabs-container");
    if (strip === null) return;
    let frame = 0;
    let reveal = false;
    const measure = () => {
      frame = 0;
      if (reveal) revealActive(strip);
      reveal = false;
      const box = strip.getBoundingClientRect();
      const out: string[] = [];
      for (const label of strip.querySelectorAll<HTMLElement>("[data-tab-path]")) {
        const tab = (label.closest(".dv-tab") ?? label).getBoundingClientRect();
        if (tab.left < box.left - 1 || tab.right > box.right + 1) out.push(label.dataset["tabPath"]!);
      }
      setHidden((prev) => (same(prev, out) ? prev : out));
    };
    const later = (thenReveal: boolean) => {
      reveal ||= thenReveal;
      if (frame === 0) frame = requestAnimationFrame(measure);
    };
    const resized = new ResizeObserver(() => later(true));
    resized.observe(strip);
    const changed = new MutationObserver(() => later(true));
    changed.observe(strip, { childList: true, subtree: true, characterData: true });
    const scrolled = () => later(false);
    strip.addEventListener("scroll", scrolled, { passive: true });
    later(true);
    return () => {
      cancelAnimationFrame(frame);
      resized.disconnect();
      changed.disconnect();
      strip.removeEventListener("scroll", scrolled);
    };
  }, [group]);
  return hidden;
}

export function MoreTabs({ group, containerApi }: { group: DockviewGroupPanel; containerApi: DockviewApi }) {
  const hidden = useHiddenTabs(group);
  if (hidden.length === 0) return null;
  return (
    <Menu.Root>
      <Menu.Trigger asChild>
        <button type="button" className="ws-more-tabs" title={MORE_TABS_TEXTS.title}>
          {MORE_TABS_TEXTS.label(hidden.length)}
        </button>
      </Menu.Trigger>
      <Menu.Portal>
        <Menu.Content className="menu" align="end" sideOffset={4}>
          {hidden.map((path) => (
            <MoreTab key={path} path={path} onSelect={() => containerApi.getPanel(path)?.api.setActive()} />
          ))}
        </Menu.Content>
      </Menu.Portal>
    </Menu.Root>
  );
}

function MoreTab({ path, onSelect }: { path: string; onSelect: () => void }) {
  const [icon, title] = useTabLabel(path);
  return (
    <Menu.Item className="menu-item" onSelect={onSelect}>
      <span className="ws-tab-icon">{icon}</span>
      <span className="menu-item-text">{title}</span>
    </Menu.Item>
  );
}
