// The comments window's list: the state, layout and item filters, the search,
// the order and time window, groups by what the comments are about, and the
// selection that survives refreshes.
import type { Comment, SessionsPayload } from "../contract/records";
import { matchesWords, searchWords } from "../lib/text";
import { inTimeWindow, type TimeWindow } from "../lib/time";

export type CommentState = "open" | "resolved" | "all";

export const STATES: { state: CommentState; label: string }[] = [
  { state: "open", label: "Open" },
  { state: "resolved", label: "Resolved" },
  { state: "all", label: "All" },
];

export function inState(c: Comment, state: CommentState): boolean {
  if (state === "open") return !c.resolvedAt;
  if (state === "resolved") return !!c.resolvedAt;
  return true;
}

export const targetKey = (c: Pick<Comment, "target">) => (c.target.kind === "session" ? `s:${c.target.id}` : `a:${c.target.url}`);

export interface ListOptions {
  state: CommentState;
  owners: ReadonlySet<string> | null;
  item: string | null;
  search: string;
  order: "newest" | "oldest";
  window: TimeWindow;
}

interface CommentGroup {
  key: string;
  comments: Comment[];
}

/** The comments left after every filter, grouped by what they are about;
 * groups follow their first comment in the chosen order. */
export function commentGroups(payload: SessionsPayload, o: ListOptions, now: number, titleOf: (key: string) => string | null): CommentGroup[] {
  const words = searchWords(o.search);
  const kept = payload.comments.filter((c) => {
    const key = targetKey(c);
    if (!inState(c, o.state)) return false;
    if (o.owners !== null && !o.owners.has(key)) return false;
    if (o.item !== null && o.item !== key) return false;
    if (!inTimeWindow(o.window, c.createdAt, now)) return false;
    return words.length === 0 || matchesWords(words, `${c.body}\n${titleOf(key) ?? ""}`);
  });
  const sign = o.order === "newest" ? -1 : 1;
  kept.sort((a, b) => sign * (Date.parse(a.createdAt) - Date.parse(b.createdAt)));
  const groups = new Map<string, CommentGroup>();
  for (const c of kept) {
    const key = targetKey(c);
    const g = groups.get(key) ?? { key, comments: [] };
    g.comments.push(c);
    groups.set(key, g);
  }
  return [...groups.values()];
}

/** The selection after a refresh: the same comment when it is still listed,
 * else the one now at its former position (or the last). */
export function keepSelection(ids: readonly string[], selected: string | null, formerIndex: number): string | null {
  if (ids.length === 0) return null;
  if (selected !== null && ids.includes(selected)) return selected;
  return ids[Math.min(Math.max(formerIndex, 0), ids.length - 1)]!;
}

/** J and K: the next or previous comment, staying at the ends. */
export function step(ids: readonly string[], selected: string | null, by: 1 | -1): string | null {
  if (ids.length === 0) return null;
  const i = selected === null ? -1 : ids.indexOf(selected);
  if (i < 0) return ids[by === 1 ? 0 : ids.length - 1]!;
  return ids[Math.min(Math.max(i + by, 0), ids.length - 1)]!;
}

type CommentKey = "next" | "previous" | "resolve" | "open";

/** The window's keys: without modifiers, outside fields, menus and dialogs. */
export function commentKey(e: Pick<KeyboardEvent, "key" | "metaKey" | "ctrlKey" | "altKey" | "shiftKey">, typing: boolean): CommentKey | null {
  if (typing || e.metaKey || e.ctrlKey || e.altKey || e.shiftKey) return null;
  switch (e.key) {
    case "j":
    case "J":
      return "next";
    case "k":
    case "K":
      return "previous";
    case "e":
    case "E":
      return "resolve";
    case "Enter":
      return "open";
    default:
      return null;
  }
}
