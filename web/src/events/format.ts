// The events window's texts: rows, their details, summaries and the day.
import { format } from "date-fns";
import { enUS } from "date-fns/locale";
import { countNoun } from "../lib/text";
import { duration } from "../lib/time";
import { claudeTime, openWait, spanLength, turnsOf, type Output, type Row } from "./record";
import type { AwayEntry } from "./model";

const two = (n: number) => (n < 10 ? `0${n}` : String(n));

/** A local time of day, "HH:mm"; by hand, as long days format thousands. */
export function hhmm(t: number): string {
  const d = new Date(t);
  return `${two(d.getHours())}:${two(d.getMinutes())}`;
}
export const quoted = (text: string) => `“${text}”`;

export function outputText(o: Pick<Output, "title" | "version">, verb = "Published "): string {
  return `${verb}${o.title}${o.version !== null ? ` v${o.version}` : ""}`;
}

/** The row's main text. */
export function rowText(row: Row): string {
  switch (row.kind) {
    case "request":
      if (row.text !== null && row.text.trim() !== "") return quoted(row.text.trim());
      return `Request ${hhmm(row.start)}${row.end !== null ? `–${hhmm(row.end)}` : ""}`;
    case "turn":
      return row.end === null ? "Running now" : `Turn ${hhmm(row.start)}–${hhmm(row.end)}`;
    case "wait":
      return row.end === null ? "Waiting for you" : "Waited for you";
    case "output":
      return outputText(row);
    case "comment":
      return `You commented: ${quoted(row.body)}`;
    case "deleted":
      return `Comment deleted: ${quoted(row.body)}`;
    case "started":
      return "Session started";
    case "favorite":
      return row.favorite ? "Added to favorites" : "Removed from favorites";
  }
}

/** The request's detail line: turns, worked time of its span, waits,
 * outputs and the requests folded into it. */
export function requestDetail(row: Extract<Row, { kind: "request" }>, now: number): string {
  const turns = turnsOf(row);
  const waits = row.spans.filter((s) => s.kind === "wait").length;
  const parts = [
    countNoun(turns.length, "turn"),
    `${duration(claudeTime([row], now))} of ${duration(spanLength(row, now))}`,
  ];
  if (waits > 0) parts.push(`waited on you ${waits}×`);
  for (const o of row.outputs) parts.push(outputText(o, "published "));
  for (const f of row.folded) parts.push(`+ ${quoted(f)}`);
  return parts.join(" · ");
}

/** The text on the right of a row: its duration, or how long it waits. */
export function rowRight(row: Row, now: number): string {
  const wait = openWait(row);
  if (row.kind === "request" && wait) return `waiting · ${duration(spanLength(wait, now))}`;
  if (row.kind === "wait" && row.end === null) return `${duration(spanLength(row, now))} so far`;
  if (row.kind === "request" || row.kind === "turn" || row.kind === "wait") return duration(spanLength(row, now));
  return "";
}

/** The expanded lines of a request: its turns and waits in order. */
export function spanLines(row: Extract<Row, { kind: "request" }>, now: number): { label: string; times: string; length: string }[] {
  return row.spans.map((s) => ({
    label: s.kind === "turn" ? "Turn" : "Waited on you",
    times: `${hhmm(s.start)}–${s.end === null ? "now" : hhmm(s.end)}`,
    length: duration(spanLength(s, now)),
  }));
}

/** Requests and turns with their nouns and the Claude time (day and card). */
export function daySummary(rows: readonly Row[], now: number): string {
  const requests = rows.filter((r) => r.kind === "request").length;
  const turns = rows.reduce((n, r) => n + turnsOf(r).length, 0);
  const parts: string[] = [];
  if (requests > 0) parts.push(countNoun(requests, "request"));
  if (turns > 0) parts.push(countNoun(turns, "turn"));
  if (turns > 0) parts.push(`${duration(claudeTime(rows, now))} of Claude time`);
  return parts.join(" · ");
}

/** The summary of a finished session's unseen rows: requests, turns,
 * outputs and comments (each left out at 0), and the Claude time. */
export function awaySummary(rows: readonly Row[], now: number): string {
  const requests = rows.filter((r) => r.kind === "request").length;
  const turns = rows.reduce((n, r) => n + turnsOf(r).length, 0);
  const outputs = rows.reduce((n, r) => n + (r.kind === "output" ? 1 : r.kind === "request" ? r.outputs.length : 0), 0);
  const comments = rows.filter((r) => r.kind === "comment").length;
  const parts: string[] = [];
  if (requests > 0) parts.push(countNoun(requests, "request"));
  if (turns > 0) parts.push(countNoun(turns, "turn"));
  if (outputs > 0) parts.push(countNoun(outputs, "output"));
  if (comments > 0) parts.push(countNoun(comments, "comment"));
  if (turns > 0) parts.push(`${duration(claudeTime(rows, now))} of Claude time`);
  return parts.join(" · ");
}

/** Start of the local day holding `t`. */
export function dayStart(t: number): number {
  const d = new Date(t);
  d.setHours(0, 0, 0, 0);
  return d.getTime();
}

/** The local day `offset` days from the one holding `t`. */
export function shiftDay(day: number, offset: number): number {
  const d = new Date(day);
  d.setDate(d.getDate() + offset);
  d.setHours(0, 0, 0, 0);
  return d.getTime();
}

/** "Today · Monday, 14 Dec", "Yesterday · …" or "Friday · 11 Dec 2026". */
export function dayTitle(day: number, now: number): { name: string; date: string } {
  const today = dayStart(now);
  if (day === today) return { name: "Today", date: format(day, "EEEE, d MMM", { locale: enUS }) };
  if (day === shiftDay(today, -1)) return { name: "Yesterday", date: format(day, "EEEE, d MMM", { locale: enUS }) };
  return { name: format(day, "EEEE", { locale: enUS }), date: format(day, "d MMM yyyy", { locale: enUS }) };
}

/** A time of day, with the date when it is not today. */
export function sinceText(t: number, now: number): string {
  return dayStart(t) === dayStart(now) ? hhmm(t) : format(t, "d MMM HH:mm", { locale: enUS });
}

/** The line of a "Since you were away" entry. */
export function awayText(e: AwayEntry, now: number): string {
  if (e.kind === "waiting") return `waiting ${duration(now - e.since)}`;
  if (e.kind === "running") return `running ${duration(now - e.since)}${e.text ? ` · ${quoted(e.text)}` : ""}`;
  return awaySummary(e.rows, now);
}
