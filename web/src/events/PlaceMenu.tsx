// The current place as a menu of the sidebar's sections, in a narrow window.
import * as Menu from "@radix-ui/react-dropdown-menu";
import { Icon } from "../ui/icons";
import type { SideSection } from "./Frame";
import { Place } from "./Place";

export function PlaceMenu({ place, sections }: { place: string[]; sections: SideSection[] }) {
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
