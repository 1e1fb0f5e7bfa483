// The layouts list: what each layout holds, the Shelf rule, the order, the
// order frozen while the user is inside the list, the recent layouts and
// the names of new layouts.
import type { ActivityEntry, Layout, Session } from "../contract/records";
import { readJson, writeJson, RECENT_LAYOUTS, type KeyValueStore } from "../lib/storage";
import { allTabs, normalize, sessionOfPath, type Model } from "./model";

export interface Summary {
  sessions: Session[];
  waiting: number;
  running: number;
  unread: boolean;
  /** Latest of the layout's creation, its sessions' activity and their status entries. */
  activityAt: string;
  /** The folder of its first session that has one. */
  folder: string | null;
}

export function summarize(layout: Layout, model: Model, sessions: ReadonlyMap<string, Session>, activity: readonly ActivityEntry[]): Summary {
  const ids = new Set<string>();
  const held: Session[] = [];
  for (const tab of allTabs(model)) {
    const id = sessionOfPath(tab.id);
    const s = id !== null ? sessions.get(id) : undefined;
    if (s && !ids.has(s.id)) {
      ids.add(s.id);
      held.push(s);
    }
  }
  let at = layout.createdAt;
  for (const s of held) if (s.lastActivityAt > at) at = s.lastActivityAt;
  for (const e of activity) {
    if (e.kind === "session.status" && e.sessionId !== null && ids.has(e.sessionId) && e.at > at) at = e.at;
  }
  return {
    sessions: held,
    waiting: held.filter((s) => s.status === "waiting").length,
    running: held.filter((s) => s.status === "running").length,
    unread: held.some((s) => s.unread),
    activityAt: at,
    folder: held.find((s) => s.folder !== "")?.folder ?? null,
  };
}

const SHELF_AFTER_MS = 5 * 86_400_000;

/** Shelved: not kept out, not shown, nothing waiting or running, and idle
 * for more than 5 days. */
export function shelved(layout: Layout, summary: Summary, shownId: string | null, now: number): boolean {
  return (
    !layout.keepOutOfShelf &&
    layout.id !== shownId &&
    summary.waiting === 0 &&
    summary.running === 0 &&
    now - Date.parse(summary.activityAt) > SHELF_AFTER_MS
  );
}

export interface Ordered {
  active: string[];
  shelf: string[];
}

const rank = (s: Summary) => (s.waiting > 0 ? 0 : s.running > 0 ? 1 : s.unread ? 2 : 3);

/** Active layouts by waiting, running, unread, then the rest, each group by
 * newest activity; shelved ones by newest activity. */
export function order(layouts: readonly Layout[], summaries: ReadonlyMap<string, Summary>, shownId: string | null, now: number): Ordered {
  const byActivity = (a: Layout, b: Layout) => {
    const sa = summaries.get(a.id)!;
    const sb = summaries.get(b.id)!;
    return sb.activityAt < sa.activityAt ? -1 : sb.activityAt > sa.activityAt ? 1 : 0;
  };
  const active: Layout[] = [];
  const shelf: Layout[] = [];
  for (const l of layouts) (shelved(l, summaries.get(l.id)!, shownId, now) ? shelf : active).push(l);
  active.sort((a, b) => rank(summaries.get(a.id)!) - rank(summaries.get(b.id)!) || byActivity(a, b));
  shelf.sort(byActivity);
  return { active: active.map((l) => l.id), shelf: shelf.map((l) => l.id) };
}

/** The order while the list is frozen: what was listed keeps its part and
 * place, what is gone leaves, and what appeared goes to the end of its part. */
export function frozen(at: Ordered, now: Ordered): Ordered {
  const present = new Set([...now.active, ...now.shelf]);
  const before = new Set([...at.active, ...at.shelf]);
  return {
    active: [...at.active.filter((id) => present.has(id)), ...now.active.filter((id) => !before.has(id))],
    shelf: [...at.shelf.filter((id) => present.has(id)), ...now.shelf.filter((id) => !before.has(id))],
  };
}

/** "Layout {}" with the smallest number from 2 up that no layout has. */
export function newLayoutName(names: readonly string[]): string {
  const taken = new Set(names);
  let n = 2;
  while (taken.has(`Layout ${n}`)) n++;
  return `Layout ${n}`;
}

// Recent layouts per scope, in session storage.

type Recent = { state: { recent: Record<string, string[]> }; version: 0 };
const isRecent = (v: unknown): v is Recent => {
  if (v === null || typeof v !== "object") return false;
  const state = (v as Record<string, unknown>)["state"];
  if (state === null || typeof state !== "object") return false;
  const recent = (state as Record<string, unknown>)["recent"];
  return recent !== null && typeof recent === "object" && !Array.isArray(recent);
};

export function recentLayouts(store: KeyValueStore, scope: string): string[] {
  const ids = readJson(store, RECENT_LAYOUTS, isRecent, { state: { recent: {} }, version: 0 }).state.recent[scope];
  return Array.isArray(ids) ? ids.filter((x): x is string => typeof x === "string") : [];
}

/** Moves `to` to the front, with `from` right after it. */
export function pushRecent(store: KeyValueStore, scope: string, to: string, from: string | null): void {
  const value = readJson(store, RECENT_LAYOUTS, isRecent, { state: { recent: {} }, version: 0 });
  const rest = recentLayouts(store, scope).filter((id) => id !== to && id !== from);
  const list = from !== null && from !== to ? [to, from, ...rest] : [to, ...rest];
  writeJson(store, RECENT_LAYOUTS, { ...value, state: { ...value.state, recent: { ...value.state.recent, [scope]: list } }, version: 0 });
}

/** The shown layout: the first recent one that still exists, else the
 * server's last used, else the first. */
export function shownLayout(layouts: readonly Layout[], lastUsed: string | null, recent: readonly string[]): Layout | null {
  const byId = new Map(layouts.map((l) => [l.id, l]));
  for (const id of recent) {
    const l = byId.get(id);
    if (l) return l;
  }
  return (lastUsed !== null ? byId.get(lastUsed) : undefined) ?? layouts[0] ?? null;
}

/** The switcher's tiles: the shown layout, the recent ones, then the rest in
 * the list's order. */
export function switcherOrder(listOrder: readonly string[], shownId: string | null, recent: readonly string[]): string[] {
  const known = new Set(listOrder);
  const out: string[] = [];
  const add = (id: string | null) => {
    if (id !== null && known.has(id) && !out.includes(id)) out.push(id);
  };
  add(shownId);
  recent.forEach(add);
  listOrder.forEach(add);
  return out;
}

/** The layout a path is best shown in: the shown layout when it holds the
 * path; else for each candidate path (ancestors nearest first, then the item
 * itself) the shown layout, then the first other layout that holds it. */
export function layoutFor(
  layouts: readonly Layout[],
  shownId: string | null,
  paths: readonly string[],
): { layout: Layout; path: string } | null {
  const models = new Map(layouts.map((l) => [l.id, normalize(l.model)]));
  const holding = (l: Layout, path: string) => allTabs(models.get(l.id)!).some((t) => t.id === path);
  const shown = layouts.find((l) => l.id === shownId);
  const item = paths[paths.length - 1];
  if (shown && item !== undefined && holding(shown, item)) return { layout: shown, path: item };
  for (const path of paths) {
    if (shown && holding(shown, path)) return { layout: shown, path };
    const other = layouts.find((l) => l.id !== shownId && holding(l, path));
    if (other) return { layout: other, path };
  }
  return null;
}

/** A session's ancestors, nearest parent first. */
export function ancestors(id: string, sessions: ReadonlyMap<string, Session>): string[] {
  const out: string[] = [];
  let parent = sessions.get(id)?.parent ?? null;
  while (parent !== null && !out.includes(parent)) {
    out.push(parent);
    parent = sessions.get(parent)?.parent ?? null;
  }
  return out;
}
