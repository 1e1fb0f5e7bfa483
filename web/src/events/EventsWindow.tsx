// The events window: a day-by-day record of what the sessions did, as a list
// (with "Since you were away") or as a timeline.
import { useCallback, useEffect, useMemo, useState } from "react";
import { TEXTS } from "../api/texts";
import { Icon } from "../ui/icons";
import { Tip } from "../ui/Tip";
import { useNow } from "../ui/useNow";
import { AwaySection } from "./AwaySection";
import { DaySection } from "./DaySection";
import { Empty } from "./Empty";
import { dayStart, dayTitle, shiftDay } from "./format";
import { PopupFrame } from "./Frame";
import { layoutMarksOf } from "./groups";
import { groupSections, useGroupChoice, useGroups, usePopupData } from "./items";
import { awayEntries, awayStartOf, DEFAULT_TYPES, shownRows, sideCounts, type Filters } from "./model";
import { coversDay, deriveRows, ownerKey, type ShowType } from "./record";
import { Timeline } from "./Timeline";
import { isTypingTarget } from "./typing";
import { useNarrow } from "./useNarrow";
import "./events.css";

const NOW_EVERY_MS = 30_000;

const TYPES: { type: ShowType; label: string }[] = [
  { type: "work", label: "Requests and waits" },
  { type: "outputs", label: "Outputs" },
  { type: "comments", label: "Comments" },
  { type: "favorites", label: "Favorites" },
];

export function EventsWindow() {
  const { scope, payload, current, layouts } = usePopupData();
  const now = useNow(NOW_EVERY_MS);
  const narrow = useNarrow();
  const [day, setDay] = useState(() => dayStart(Date.now()));
  const [types, setTypes] = useState<ReadonlySet<ShowType>>(DEFAULT_TYPES);
  const [grouped, setGrouped] = useState(true);
  const [view, setView] = useState<"list" | "timeline">("list");
  const choice = useGroupChoice();
  const { setItem } = choice;
  const data = payload.data;

  const rows = useMemo(() => (data ? deriveRows(data, now) : []), [data, now]);
  const today = dayStart(now);
  const dayEnd = shiftDay(day, 1);
  const ownerKeys = useMemo(() => new Set(rows.map((r) => ownerKey(r.owner))), [rows]);
  const groups = useGroups(data, layouts, ownerKeys);
  const marks = useMemo(() => layoutMarksOf(groups), [groups]);
  const chosenGroup = groups.find((g) => g.id === choice.group) ?? null;
  const filters: Filters = useMemo(() => ({ types, owners: chosenGroup?.items ?? null, item: choice.item }), [types, chosenGroup, choice.item]);
  const ofDay = useMemo(() => rows.filter((r) => coversDay(r, day, dayEnd, now)), [rows, day, dayEnd, now]);
  const shown = useMemo(() => shownRows(ofDay, filters, day, dayEnd, now), [ofDay, filters, day, dayEnd, now]);
  const shownView = narrow ? "list" : view;

  // Sidebar sections and counts, all for the chosen day; made again only
  // when the day, the filters or the payload change.
  const side = useMemo(() => {
    if (!data) return null;
    const counts = sideCounts(ofDay, filters, choice.item);
    const { sections, place: placeText } = groupSections(data, groups, choice, counts.ownersWith, counts.itemCounts);
    const showSection = {
      title: "Show",
      rows: TYPES.map(({ type, label }) => ({
        id: type,
        label,
        count: counts.typeCounts.get(type) ?? 0,
        selected: types.has(type),
        toggle: true,
        onSelect: () =>
          setTypes((t) => {
            const next = new Set(t);
            if (next.has(type)) next.delete(type);
            else next.add(type);
            return next;
          }),
      })),
    };
    return { sections: [showSection, ...sections], placeText };
    // The choice's setters never change; its values are listed.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [data, ofDay, filters, types, groups, choice.group, choice.item]);

  const away = useMemo(() => (data ? awayEntries(data, rows, filters, now) : []), [data, rows, filters, now]);
  const awayStart = useMemo(() => awayStartOf(away), [away]);
  const onShowInList = useCallback(
    (key: string) => {
      setItem(key);
      setView("list");
    },
    [setItem],
  );

  // Day navigation with the arrow keys.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented || e.metaKey || e.ctrlKey || e.altKey || isTypingTarget(e.target)) return;
      if (e.key === "ArrowLeft") setDay((d) => shiftDay(d, -1));
      else if (e.key === "ArrowRight") setDay((d) => (d < dayStart(Date.now()) ? shiftDay(d, 1) : d));
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  if (!data || !side) {
    return <main className="popup-page" aria-busy="true">{payload.error ? <p className="list-error" role="alert">{TEXTS.readFailed(payload.error.message)}</p> : null}</main>;
  }

  const title = dayTitle(day, now);
  const tools = (
    <>
      <div className="day-nav">
        <Tip text="Previous day (←)">
          <button type="button" className="icon-button" aria-label="Previous day" onClick={() => setDay((d) => shiftDay(d, -1))}>
            <span className="flip"><Icon.Chevron /></span>
          </button>
        </Tip>
        <Tip text="Next day (→)">
          <button type="button" className="icon-button" aria-label="Next day" disabled={day >= today} onClick={() => setDay((d) => shiftDay(d, 1))}>
            <Icon.Chevron />
          </button>
        </Tip>
      </div>
      {shownView === "list" && (
        <label className="switch">
          <input type="checkbox" role="switch" checked={grouped} onChange={(e) => setGrouped(e.target.checked)} />
          <span>Group by session</span>
        </label>
      )}
      {!narrow && (
        <div className="segmented" role="radiogroup" aria-label="View">
          {(["list", "timeline"] as const).map((v) => (
            <button key={v} type="button" role="radio" aria-checked={view === v} onClick={() => setView(v)}>
              {v === "list" ? "List" : "Timeline"}
            </button>
          ))}
        </div>
      )}
    </>
  );

  return (
    <PopupFrame
      label="Events"
      sections={side.sections}
      place={[side.placeText, `${title.name} · ${title.date}`]}
      tools={tools}
      sidebarNote={narrow ? <p className="frame-note">The timeline needs width: in a narrow window Events shows the List.</p> : undefined}
    >
      {rows.length === 0 ? (
        <Empty title="No events yet" text="Turns, outputs and comments show here as they happen." />
      ) : (
        <>
          {shownView === "list" && <AwaySection entries={away} payload={data} scope={scope} now={now} />}
          {shown.length === 0 ? (
            <Empty title="Nothing on this day" text="Pick another day, layout or session, or show more types." />
          ) : shownView === "list" ? (
            <DaySection rows={shown} name={title.name} grouped={grouped} payload={data} scope={scope} foldScope={current} marks={marks} now={now} />
          ) : (
            <Timeline
              rows={shown}
              day={day}
              dayEnd={dayEnd}
              now={now}
              awayStart={awayStart}
              payload={data}
              scope={scope}
              onOnly={setItem}
              onShowInList={onShowInList}
            />
          )}
        </>
      )}
    </PopupFrame>
  );
}
