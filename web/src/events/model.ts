// What the events window shows from the rows: filters, sidebar counts,
// "Since you were away", the cards of a day and the timeline's geometry.
import type { Session, SessionsPayload } from "../contract/records";
import { duration } from "../lib/time";
import { hhmm, outputText, quoted, rowText } from "./format";
import { coversDay, openWait, spanLength, typeOf, ownerKey, type Owner, type Row, type ShowType, type Span } from "./record";

export interface Filters {
  types: ReadonlySet<ShowType>;
  /** Keys of the owners allowed by the layout group, or null for all. */
  owners: ReadonlySet<string> | null;
  /** The one chosen owner, or null. */
  item: string | null;
}

export const DEFAULT_TYPES: ReadonlySet<ShowType> = new Set(["work", "outputs", "comments"]);

function inScope(row: Row, f: Pick<Filters, "owners" | "item">): boolean {
  const key = ownerKey(row.owner);
  if (f.owners !== null && !f.owners.has(key)) return false;
  return f.item === null || f.item === key;
}

/** The rows of a day that pass every filter. */
export function shownRows(rows: readonly Row[], f: Filters, day: number, dayEnd: number, now: number): Row[] {
  return rows.filter((r) => f.types.has(typeOf(r.kind)) && inScope(r, f) && coversDay(r, day, dayEnd, now));
}

/** The sidebar's counts for the rows of a day: rows of each type within the
 * layout group and chosen item; per owner with a row of a shown type, its
 * turns (the chosen item always listed, at 0 when it has none); and how many
 * of those owners a set of items holds (null: all of them). */
interface SideCounts {
  typeCounts: ReadonlyMap<ShowType, number>;
  itemCounts: ReadonlyMap<string, number>;
  ownersWith: (items: ReadonlySet<string> | null) => number;
}

export function sideCounts(ofDay: readonly Row[], f: Filters, chosenItem: string | null): SideCounts {
  const typeCounts = new Map<ShowType, number>();
  for (const r of ofDay) if (inScope(r, f)) typeCounts.set(typeOf(r.kind), (typeCounts.get(typeOf(r.kind)) ?? 0) + 1);
  const owners = new Set<string>();
  const itemCounts = new Map<string, number>();
  for (const r of ofDay) {
    if (!f.types.has(typeOf(r.kind))) continue;
    const k = ownerKey(r.owner);
    owners.add(k);
    itemCounts.set(k, (itemCounts.get(k) ?? 0) + (r.kind === "turn" ? 1 : 0));
  }
  const ownersWith = (items: ReadonlySet<string> | null) => {
    if (items === null) return owners.size;
    let n = 0;
    for (const k of owners) if (items.has(k)) n++;
    return n;
  };
  if (chosenItem !== null && !itemCounts.has(chosenItem)) itemCounts.set(chosenItem, 0);
  return { typeCounts, itemCounts, ownersWith };
}

/** Where a row opens: the key of its item and, for a session, the arrival
 * query: a request at its start and prompt, other rows at their time; a
 * session's start and favorite rows, and every other item, open plain. */
export function rowArrival(row: Row): { key: string; arrival: Record<string, string> } {
  const key = ownerKey(row.owner);
  if (row.owner.kind !== "session" || row.kind === "started" || row.kind === "favorite") return { key, arrival: {} };
  const arrival: Record<string, string> = { at: new Date(row.start).toISOString() };
  if (row.kind === "request" && row.promptId) arrival["prompt"] = row.promptId;
  return { key, arrival };
}

// ---- Since you were away

export type AwayEntry =
  | { kind: "waiting"; session: Session; since: number }
  | { kind: "running"; session: Session; since: number; text: string | null }
  | { kind: "finished"; session: Session; rows: Row[]; first: number; last: number };

/** Live states first (waiting, then running), then the sessions with unseen
 * rows, newest first. */
export function awayEntries(payload: SessionsPayload, rows: readonly Row[], f: Pick<Filters, "owners" | "item">, now: number): AwayEntry[] {
  const bySession = new Map<string, Row[]>();
  for (const r of rows) {
    if (r.owner.kind !== "session") continue;
    const list = bySession.get(r.owner.id) ?? [];
    list.push(r);
    bySession.set(r.owner.id, list);
  }
  const waiting: AwayEntry[] = [];
  const running: AwayEntry[] = [];
  const finished: Extract<AwayEntry, { kind: "finished" }>[] = [];
  for (const s of payload.sessions) {
    const key = `s:${s.id}`;
    if ((f.owners !== null && !f.owners.has(key)) || (f.item !== null && f.item !== key)) continue;
    const own = bySession.get(s.id) ?? [];
    if (s.status === "waiting") {
      const wait = own.map(openWait).find((w): w is Span => w !== null);
      waiting.push({ kind: "waiting", session: s, since: wait?.start ?? Date.parse(s.lastActivityAt) });
    } else if (s.status === "running") {
      const open = own.find((r) => r.end === null && (r.kind === "request" || r.kind === "turn"));
      const turn = open?.kind === "request" ? open.spans.find((x) => x.kind === "turn" && x.end === null) : open;
      running.push({
        kind: "running",
        session: s,
        since: turn?.start ?? open?.start ?? Date.parse(s.lastActivityAt),
        text: open?.kind === "request" ? (open.text?.trim() || null) : null,
      });
    }
    if (s.status !== "waiting") {
      const unseen = own.filter((r) => r.unseen);
      if (unseen.length > 0) {
        finished.push({
          kind: "finished",
          session: s,
          rows: unseen,
          first: Math.min(...unseen.map((r) => r.start)),
          last: Math.max(...unseen.map((r) => r.end ?? now)),
        });
      }
    }
  }
  finished.sort((a, b) => b.last - a.last);
  return [...waiting, ...running, ...finished];
}

export const FINISHED_SHOWN = 5;

/** Where the away band of the timeline begins: the first unseen row of the
 * finished entries, or null when there are none. */
export function awayStartOf(entries: readonly AwayEntry[]): number | null {
  const firsts = entries.flatMap((e) => (e.kind === "finished" ? [e.first] : []));
  return firsts.length > 0 ? Math.min(...firsts) : null;
}

// ---- Cards of a day

export interface Card {
  owner: Owner;
  key: string;
  rows: Row[];
  latest: number;
  state: "waiting" | "now" | "last";
}

export function cardsOf(rows: readonly Row[], now: number): Card[] {
  const byOwner = new Map<string, Card>();
  for (const r of rows) {
    const key = ownerKey(r.owner);
    let card = byOwner.get(key);
    if (!card) {
      card = { owner: r.owner, key, rows: [], latest: -Infinity, state: "last" };
      byOwner.set(key, card);
    }
    card.rows.push(r);
    card.latest = Math.max(card.latest, r.end ?? now);
  }
  for (const card of byOwner.values()) {
    if (card.rows.some((r) => openWait(r) !== null)) card.state = "waiting";
    else if (card.rows.some((r) => r.end === null && (r.kind === "request" || r.kind === "turn"))) card.state = "now";
  }
  return [...byOwner.values()].sort((a, b) => b.latest - a.latest);
}

/** A card starts unfolded when its session is running or waiting or has
 * unseen rows. */
export function startsUnfolded(card: Card, session: Session | undefined): boolean {
  if (session && (session.status === "running" || session.status === "waiting")) return true;
  return card.rows.some((r) => r.unseen);
}

export const CARD_ROWS_SHOWN = 4;

// ---- Timeline

export interface Scale {
  start: number;
  end: number;
  /** Hour labels, at most 8. */
  labels: number[];
}

const HOUR = 3_600_000;
const MIN_HOURS = 4;
const MAX_LABELS = 8;

/** The scale over a day: from the earliest to the latest time of the shown
 * rows (and now, on today), widened to whole hours and to at least four. */
export function timelineScale(rows: readonly Row[], day: number, dayEnd: number, now: number): Scale {
  let earliest = Infinity;
  let latest = -Infinity;
  const take = (t: number) => {
    if (t < earliest) earliest = t;
    if (t > latest) latest = t;
  };
  for (const r of rows) {
    take(Math.max(day, r.start));
    take(Math.min(dayEnd, r.end ?? now));
  }
  if (now >= day && now < dayEnd) take(now);
  if (earliest === Infinity) take(day + 9 * HOUR);
  let startH = Math.floor((earliest - day) / HOUR);
  let endH = Math.ceil((latest - day) / HOUR);
  if (endH <= startH) endH = startH + 1;
  const dayHours = Math.round((dayEnd - day) / HOUR);
  if (endH - startH < MIN_HOURS) {
    endH = Math.min(dayHours, startH + MIN_HOURS);
    startH = Math.max(0, endH - MIN_HOURS);
  }
  const hours = endH - startH;
  const step = Math.ceil(hours / MAX_LABELS);
  const labels: number[] = [];
  for (let h = startH; h <= endH && labels.length < MAX_LABELS; h += step) labels.push(day + h * HOUR);
  return { start: day + startH * HOUR, end: day + endH * HOUR, labels };
}

/** Left and width of a span on the scale, in percent. */
export function place(scale: Scale, start: number, end: number): { left: number; width: number } {
  const range = scale.end - scale.start;
  const a = Math.min(Math.max(start, scale.start), scale.end);
  const b = Math.min(Math.max(end, scale.start), scale.end);
  return { left: ((a - scale.start) / range) * 100, width: ((b - a) / range) * 100 };
}

export type MarkKind = "turn" | "wait" | "output" | "comment";

export interface Mark {
  id: string;
  kind: MarkKind;
  start: number;
  end: number;
  open: boolean;
  row: Row;
  tip: string;
  label: string;
}

/** The marks of a lane: turns and waits as bars, outputs as diamonds,
 * comments as dots; each with its tooltip. */
export function marksOf(rows: readonly Row[], now: number): Mark[] {
  const marks: Mark[] = [];
  const spanMark = (row: Row, s: Span, i: number, inRequest: boolean): Mark => {
    const end = s.end ?? now;
    const len = duration(spanLength(s, now));
    let tip: string;
    if (s.kind === "turn") tip = s.end === null ? `Running now · ${len}` : `Turn ${hhmm(s.start)}–${hhmm(s.end)} · ${len}`;
    else if (inRequest) tip = s.end === null ? `Waited on you since ${hhmm(s.start)}` : `Waited on you ${hhmm(s.start)}–${hhmm(s.end)} · ${len}`;
    else tip = `${s.end === null ? "Waiting for you" : "Waited for you"} since ${hhmm(s.start)}`;
    const label = row.kind === "request" ? `${rowText(row)} · ${tip}` : tip;
    return { id: `${row.id}:${i}`, kind: s.kind, start: s.start, end, open: s.end === null, row, tip, label };
  };
  for (const r of rows) {
    if (r.kind === "request") {
      r.spans.forEach((s, i) => marks.push(spanMark(r, s, i, true)));
      r.outputs.forEach((o, i) => {
        const tip = `${outputText(o)} · ${hhmm(o.at)}`;
        marks.push({ id: `${r.id}:o${i}`, kind: "output", start: o.at, end: o.at, open: false, row: r, tip, label: tip });
      });
    } else if (r.kind === "turn" || r.kind === "wait") {
      marks.push(spanMark(r, r, 0, false));
    } else if (r.kind === "output") {
      const tip = `${outputText(r)} · ${hhmm(r.start)}`;
      marks.push({ id: r.id, kind: "output", start: r.start, end: r.start, open: false, row: r, tip, label: tip });
    } else if (r.kind === "comment" || r.kind === "deleted") {
      const tip = `${r.kind === "comment" ? "Comment: " : "Comment deleted: "}${quoted(r.body)} · ${hhmm(r.start)}`;
      marks.push({ id: r.id, kind: "comment", start: r.start, end: r.start, open: false, row: r, tip, label: tip });
    }
  }
  return marks;
}
