// The command palette's items, search, filters and grouping, derived from the
// payload, the layouts and the message hits.
import type { Artifact, Board, Comment, Layout, MessageHit, Session, SessionsPayload } from "../contract/records";
import { ticketKey } from "../lib/links";
import { matchesWords, searchWords } from "../lib/text";

export type PaletteType = "all" | "sessions" | "messages" | "artifacts" | "boards" | "layouts" | "comments" | "actions";

export const TYPES: readonly { value: PaletteType; label: string; noun: string }[] = [
  { value: "all", label: "All", noun: "items" },
  { value: "sessions", label: "Sessions", noun: "sessions" },
  { value: "messages", label: "Messages", noun: "messages" },
  { value: "artifacts", label: "Artifacts", noun: "artifacts" },
  { value: "boards", label: "Boards", noun: "boards" },
  { value: "layouts", label: "Layouts", noun: "layouts" },
  { value: "comments", label: "Comments", noun: "comments" },
  { value: "actions", label: "Actions", noun: "actions" },
];

/** Tab and Shift-Tab move through the types, wrapping around. */
export function cycleType(current: PaletteType, backwards: boolean): PaletteType {
  const i = TYPES.findIndex((t) => t.value === current);
  const n = TYPES.length;
  return TYPES[(i + (backwards ? n - 1 : 1)) % n]!.value;
}

export type StatusFilter = "unread" | "running" | "waiting";
export const STATUS_FILTERS: readonly { value: StatusFilter; label: string }[] = [
  { value: "unread", label: "Unread" },
  { value: "running", label: "Running" },
  { value: "waiting", label: "Waiting for you" },
];

export interface Filters {
  status: ReadonlySet<StatusFilter>;
  folders: ReadonlySet<string>;
}

export const NO_FILTERS: Filters = { status: new Set(), folders: new Set() };

export interface ActionSpec {
  id: string;
  title: string;
  detail?: string;
  /** What the action needs to run, such as a folder or a scope. */
  arg?: string;
}

export type Item =
  | { type: "sessions"; key: string; title: string; time: string | null; search: string; session: Session }
  | { type: "messages"; key: string; title: string; time: string | null; hit: MessageHit; session: Session | null }
  | { type: "artifacts"; key: string; title: string; time: string | null; search: string; artifact: Artifact }
  | { type: "boards"; key: string; title: string; time: string | null; search: string; board: Board }
  | { type: "layouts"; key: string; title: string; detail?: string; time: string | null; search: string; layout: Layout }
  | { type: "comments"; key: string; title: string; detail: string; time: string | null; search: string; comment: Comment }
  | { type: "actions"; key: string; title: string; detail?: string; time: null; search: string; action: ActionSpec };

const NO_LONGER_LISTED = "An item that is no longer listed";

interface ItemSources {
  payload: Pick<SessionsPayload, "sessions" | "artifacts" | "boards" | "comments">;
  layouts: readonly Layout[];
  shownLayoutId: string | null;
  hits: readonly MessageHit[];
  actions: readonly ActionSpec[];
  showArchived: boolean;
  /** Artifacts as the sidebar's artifacts list keeps them. */
  artifactListed: (a: Artifact) => boolean;
}

/** Every item the palette can show. */
export function buildItems(src: ItemSources): Item[] {
  const sessionsById = new Map(src.payload.sessions.map((s) => [s.id, s]));
  const artifactsByUrl = new Map(src.payload.artifacts.map((a) => [a.url, a]));
  const items: Item[] = [];
  for (const s of src.payload.sessions) {
    if (s.archived && !src.showArchived) continue;
    items.push({
      type: "sessions",
      key: `s:${s.id}`,
      title: s.title,
      time: s.lastActivityAt,
      search: [s.title, s.id, s.folder, ticketKey(s.title) ?? ""].join(" "),
      session: s,
    });
  }
  for (const h of src.hits) {
    const session = sessionsById.get(h.sessionId) ?? null;
    if (session?.archived && !src.showArchived) continue;
    items.push({
      type: "messages",
      key: `m:${h.sessionId}:${h.messageId}`,
      title: session?.title ?? NO_LONGER_LISTED,
      time: h.at,
      hit: h,
      session,
    });
  }
  for (const a of src.payload.artifacts) {
    if (!src.artifactListed(a)) continue;
    items.push({ type: "artifacts", key: `a:${a.url}`, title: a.title, time: a.updatedAt, search: `${a.title} ${a.url}`, artifact: a });
  }
  for (const b of src.payload.boards) {
    items.push({ type: "boards", key: `b:${b.id}`, title: b.name, time: b.createdAt, search: b.name, board: b });
  }
  for (const l of src.layouts) {
    items.push({
      type: "layouts",
      key: `l:${l.id}`,
      title: l.name,
      ...(l.id === src.shownLayoutId ? { detail: "shown now" } : {}),
      time: l.createdAt,
      search: l.name,
      layout: l,
    });
  }
  for (const c of src.payload.comments) {
    const about =
      c.target.kind === "session"
        ? sessionsById.get(c.target.id)?.title
        : artifactsByUrl.get(c.target.url)?.title;
    items.push({
      type: "comments",
      key: `c:${c.id}`,
      title: c.body.split("\n")[0]!,
      detail: `on ${about ?? NO_LONGER_LISTED}`,
      time: c.createdAt,
      search: c.body,
      comment: c,
    });
  }
  for (const a of src.actions) {
    items.push({
      type: "actions",
      key: `x:${a.id}:${a.arg ?? ""}`,
      title: a.title,
      ...(a.detail !== undefined ? { detail: a.detail } : {}),
      time: null,
      search: `${a.title} ${a.detail ?? ""}`,
      action: a,
    });
  }
  return items;
}

const newestFirst = (a: Item, b: Item) => {
  if (a.time === b.time) return 0;
  if (a.time === null) return 1;
  if (b.time === null) return -1;
  return a.time < b.time ? 1 : -1;
};

function sessionPasses(s: Session | null, filters: Filters): boolean {
  if (s === null) return filters.status.size === 0 && filters.folders.size === 0;
  const statusOk =
    filters.status.size === 0 ||
    (filters.status.has("unread") && s.unread) ||
    (filters.status.has("running") && s.status === "running") ||
    (filters.status.has("waiting") && s.status === "waiting");
  return statusOk && (filters.folders.size === 0 || filters.folders.has(s.folder));
}

/** The items that match the text and the filters; with filters, only
 * sessions and message hits remain. Hits are matched by the server. */
export function matchingItems(items: readonly Item[], text: string, filters: Filters): Item[] {
  const words = searchWords(text);
  const filtered = filters.status.size > 0 || filters.folders.size > 0;
  return items.filter((item) => {
    if (item.type === "messages") return sessionPasses(item.session, filters);
    if (filtered && item.type !== "sessions") return false;
    if (item.type === "sessions" && !sessionPasses(item.session, filters)) return false;
    return matchesWords(words, item.search);
  });
}

/** The folders offered by the "Folder" filter: those of the six most
 * recently active sessions among the results. */
export function folderChoices(results: readonly Item[]): string[] {
  const sessions = results
    .filter((i): i is Extract<Item, { type: "sessions" }> => i.type === "sessions")
    .sort(newestFirst)
    .slice(0, 6);
  return [...new Set(sessions.map((i) => i.session.folder))];
}

interface ResultGroup {
  heading: string;
  type: PaletteType;
  items: Item[];
  /** Items left out under "All"; the group then ends with a "show all" line. */
  more: number;
}

const RECENT = "Recent";
const RECENT_COUNT = 8;
const PER_GROUP = 5;

/** The groups shown: "Recent" for an empty text under "All" without filters,
 * else one group per type, newest first, at most five each under "All". */
export function resultGroups(items: readonly Item[], text: string, type: PaletteType, filters: Filters): ResultGroup[] {
  const filtered = filters.status.size > 0 || filters.folders.size > 0;
  if (text.trim() === "" && type === "all" && !filtered) {
    const recent = items
      .filter((i) => i.type === "sessions" || i.type === "artifacts")
      .sort(newestFirst)
      .slice(0, RECENT_COUNT);
    return recent.length > 0 ? [{ heading: RECENT, type: "all", items: recent, more: 0 }] : [];
  }
  const matching = matchingItems(items, text, filters);
  const groups: ResultGroup[] = [];
  for (const t of TYPES) {
    if (t.value === "all" || (type !== "all" && type !== t.value)) continue;
    const all = matching.filter((i) => i.type === t.value).sort(newestFirst);
    if (all.length === 0) continue;
    const shown = type === "all" ? all.slice(0, PER_GROUP) : all;
    groups.push({ heading: t.label, type: t.value, items: shown, more: all.length - shown.length });
  }
  return groups;
}

/** Items per type for the type buttons' counts. */
export function typeCounts(items: readonly Item[], text: string, filters: Filters): Map<PaletteType, number> {
  const matching = matchingItems(items, text, filters);
  const counts = new Map<PaletteType, number>([["all", matching.length]]);
  for (const i of matching) counts.set(i.type, (counts.get(i.type) ?? 0) + 1);
  return counts;
}

/** "{} more {} — show all" */
export function moreLine(more: number, type: PaletteType): string {
  return `${more} more ${TYPES.find((t) => t.value === type)!.noun} — show all`;
}

/** The keys of a result list's rows in the order shown: each group's items,
 * then its "show all" line. */
export function rowKeys(groups: readonly ResultGroup[]): string[] {
  return groups.flatMap((g) => [...g.items.map((i) => i.key), ...(g.more > 0 ? [moreKey(g.type)] : [])]);
}

export const moreKey = (type: PaletteType) => `more:${type}`;

/** A row the user moved to, and the list it was on (type, text, filters,
 * view), as `listOf` names it. */
export interface Chosen {
  key: string;
  list: string;
}

/** The list a choice belongs to: a change of any part starts a new list. */
export function listOf(view: string, type: PaletteType, text: string, filters: Filters): string {
  return [view, type, text, [...filters.status].join(","), [...filters.folders].join("\u0001")].join("\u0000");
}

/** The row shown selected: the one the user moved to while the list is still
 * the one it was chosen on and still holds it, else the first row; none only
 * when the list is empty. */
export function selectedRow(keys: readonly string[], chosen: Chosen, list: string): string {
  if (chosen.list === list && keys.includes(chosen.key)) return chosen.key;
  return keys[0] ?? "";
}
