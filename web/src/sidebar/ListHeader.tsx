// The list's label, its status line and the display options.
import * as Menu from "@radix-ui/react-dropdown-menu";
import type { TranscriptReading } from "../contract/records";
import { countNoun } from "../lib/text";
import { TIME_WINDOWS, type TimeWindow } from "../lib/time";
import { Icon } from "../ui/icons";
import type { DisplayOptions, Grouping, Ordering } from "./lists";
import { GROUPINGS, ORDERINGS, T } from "./texts";

/** The reading progress: a floored percentage, or null when the total is 0. */
export function readingPercent(r: TranscriptReading): number | null {
  return r.totalBytes === 0 ? null : Math.floor((r.readBytes * 100) / r.totalBytes);
}

interface Props {
  label: string;
  noun: string;
  count: number | null;
  reading: TranscriptReading | null | undefined;
  artifacts: boolean;
  options: DisplayOptions;
  onOptions: (o: DisplayOptions) => void;
}

export function ListHeader({ label, noun, count, reading, artifacts, options, onOptions }: Props) {
  const status = [
    ...(count === null ? [] : [countNoun(count, noun), T.live]),
    ...(reading ? [T.reading(readingPercent(reading))] : []),
  ].join(" · ");
  const active = options.timeWindow !== "all" || options.showArchived;
  return (
    <div className="list-header">
      <div className="list-heading">
        <h2 className="list-title">{label}</h2>
        <p className="list-status" aria-live="polite">{status}</p>
      </div>
      <Menu.Root>
        <Menu.Trigger className="icon-button" aria-label={T.displayOptions} aria-pressed={active} data-active={active || undefined}>
          <Icon.Options />
        </Menu.Trigger>
        <Menu.Portal>
          <Menu.Content className="menu" align="end" sideOffset={4}>
            <Menu.Label className="menu-label">{T.grouping}</Menu.Label>
            <Menu.RadioGroup value={options.grouping} onValueChange={(v) => onOptions({ ...options, grouping: v as Grouping })}>
              {GROUPINGS.map((g) => (
                <Menu.RadioItem key={g.value} className="menu-item" value={g.value}>
                  <Menu.ItemIndicator className="menu-indicator"><Icon.Check /></Menu.ItemIndicator>
                  {g.label}
                </Menu.RadioItem>
              ))}
            </Menu.RadioGroup>
            {!artifacts && (
              <>
                <Menu.Separator className="menu-separator" />
                <Menu.Label className="menu-label">{T.ordering}</Menu.Label>
                <Menu.RadioGroup value={options.ordering} onValueChange={(v) => onOptions({ ...options, ordering: v as Ordering })}>
                  {ORDERINGS.map((o) => (
                    <Menu.RadioItem key={o.value} className="menu-item" value={o.value}>
                      <Menu.ItemIndicator className="menu-indicator"><Icon.Check /></Menu.ItemIndicator>
                      {o.label}
                    </Menu.RadioItem>
                  ))}
                </Menu.RadioGroup>
              </>
            )}
            <Menu.Separator className="menu-separator" />
            <Menu.Sub>
              <Menu.SubTrigger className="menu-item">
                <span className="menu-item-text">{T.timeWindow}</span>
                <span className="menu-item-detail">{TIME_WINDOWS.find((w) => w.value === options.timeWindow)!.label}</span>
              </Menu.SubTrigger>
              <Menu.Portal>
                <Menu.SubContent className="menu" sideOffset={4}>
                  <Menu.RadioGroup value={options.timeWindow} onValueChange={(v) => onOptions({ ...options, timeWindow: v as TimeWindow })}>
                    {TIME_WINDOWS.map((w) => (
                      <Menu.RadioItem key={w.value} className="menu-item" value={w.value}>
                        <Menu.ItemIndicator className="menu-indicator"><Icon.Check /></Menu.ItemIndicator>
                        {w.label}
                      </Menu.RadioItem>
                    ))}
                  </Menu.RadioGroup>
                </Menu.SubContent>
              </Menu.Portal>
            </Menu.Sub>
            <Menu.CheckboxItem
              className="menu-item"
              checked={options.showArchived}
              onCheckedChange={(on) => onOptions({ ...options, showArchived: on })}
            >
              <Menu.ItemIndicator className="menu-indicator"><Icon.Check /></Menu.ItemIndicator>
              {T.showArchived}
            </Menu.CheckboxItem>
          </Menu.Content>
        </Menu.Portal>
      </Menu.Root>
    </div>
  );
}
