// Dates and relative times, in English whatever the page's language.
import { format, formatDistanceStrict } from "date-fns";
import { enUS } from "date-fns/locale";

export type TimeWindow = "all" | "hour" | "day" | "week" | "month" | "older";

export const TIME_WINDOWS: readonly { value: TimeWindow; label: string }[] = [
  { value: "all", label: "All time" },
  { value: "hour", label: "Last hour" },
  { value: "day", label: "Last 24 hours" },
  { value: "week", label: "Last 7 days" },
  { value: "month", label: "Last 30 days" },
  { value: "older", label: "Older than 30 days" },
];

const HOUR = 3_600_000;
const DAY = 86_400_000;

/** Whether a time (ISO text) is inside the window, seen from `now` (ms). */
export function inTimeWindow(window: TimeWindow, at: string, now: number): boolean {
  const age = now - Date.parse(at);
  switch (window) {
    case "all":
      return true;
    case "hour":
      return age <= HOUR;
    case "day":
      return age <= DAY;
    case "week":
      return age <= 7 * DAY;
    case "month":
      return age <= 30 * DAY;
    case "older":
      return age > 30 * DAY;
  }
}

export const fullDate = (at: string) => format(new Date(at), "d MMMM yyyy HH:mm", { locale: enUS });
export const shortDate = (at: string) => format(new Date(at), "d MMM HH:mm", { locale: enUS });

/** A short English relative time such as "5 min ago" or "just now". */
export function relativeTime(at: string, now: number): string {
  const then = Date.parse(at);
  if (Number.isNaN(then)) return "";
  if (Math.abs(now - then) < 60_000) return "just now";
  const distance = formatDistanceStrict(then, now, { locale: enUS, roundingMethod: "floor" })
    .replace(/ minutes?$/u, " min")
    .replace(/ hours?$/u, " h");
  return then <= now ? `${distance} ago` : `in ${distance}`;
}

/** Durations: "<1 min", "{} min" or "{} h {} min". */
export function duration(ms: number): string {
  const minutes = Math.floor(ms / 60_000);
  if (minutes < 1) return "<1 min";
  if (minutes < 60) return `${minutes} min`;
  return `${Math.floor(minutes / 60)} h ${minutes % 60} min`;
}
