// The sidebar's lists, derived from the payload alone: the session tree, its
// groups, the filters with their container rule, counts and expansion.
import type { Artifact, Environment, Section, Session, SessionsPayload } from "../contract/records";
import type { Tab } from "../lib/address";
import { compareTr, matchesWords } from "../lib/text";
import { inTimeWindow, type TimeWindow } from "../lib/time";

export type Grouping = "sidebar" | "environment" | "folder";
export type Ordering = "newest" | "oldest" | "title";

export interface DisplayOptions {
  grouping: Grouping;
  ordering: Ordering;
  timeWindow: TimeWindow;
  showArchived: boolean;
}

export const DEFAULT_OPTIONS: DisplayOptions = {
  grouping: "sidebar",
  ordering: "newest",
  timeWindow: "all",
  showArchived: false,
};

export interface Node {
  session: Session;
  children: Node[];
}

export interface Group {
  id: string;
  name: string;
  /** Sessions in the group, every level. */
  count: number;
  nodes: Node[];
  /** Folder of the environment, for its "New session in {}" link. */
  newSessionFolder?: string;
}

const FAVORITES_GROUP = "favorites";
const NO_ENVIRONMENT = "No environment";

type Payload = Pick<SessionsPayload, "sessions" | "sections" | "environments">;

/** Compares two sessions by the chosen ordering. */
function compareSessions(ordering: Ordering): (a: Session, b: Session) => number {
  switch (ordering) {
    case "newest":
      return (a, b) => (a.lastActivityAt < b.lastActivityAt ? 1 : a.lastActivityAt > b.lastActivityAt ? -1 : 0);
    case "oldest":
      return (a, b) => (a.lastActivityAt < b.lastActivityAt ? -1 : a.lastActivityAt > b.lastActivityAt ? 1 : 0);
    case "title":
      return (a, b) => compareTr(a.title, b.title);
  }
}

/** The parent a session hangs under among `byId`, or null. A parent chain
 * that loops back is cut, so every session is listed exactly once. */
function parentOf(session: Session, byId: ReadonlyMap<string, Session>): Session | null {
  if (session.parent === null) return null;
  const parent = byId.get(session.parent);
  if (parent === undefined) return null;
  const seen = new Set<string>([session.id]);
  for (let p: Session | undefined = parent; p !== undefined; p = p.parent === null ? undefined : byId.get(p.parent)) {
    if (seen.has(p.id)) return null;
    seen.add(p.id);
  }
  return parent;
}

/** The topmost ancestor of a session among `byId` (itself when at the top). */
function topmost(session: Session, byId: ReadonlyMap<string, Session>): Session {
  let s = session;
  for (let p = parentOf(s, byId); p !== null; p = parentOf(s, byId)) s = p;
  return s;
}

/** The tree of the sessions, every level sorted by the ordering. */
function buildTree(sessions: readonly Session[], ordering: Ordering): Node[] {
  const byId = new Map(sessions.map((s) => [s.id, s]));
  const nodes = new Map(sessions.map((s) => [s.id, { session: s, children: [] as Node[] }]));
  const top: Node[] = [];
  for (const s of sessions) {
    const parent = parentOf(s, byId);
    (parent === null ? top : nodes.get(parent.id)!.children).push(nodes.get(s.id)!);
  }
  const compare = compareSessions(ordering);
  const sort = (list: Node[]) => {
    list.sort((a, b) => compare(a.session, b.session));
    for (const n of list) sort(n.children);
  };
  sort(top);
  return top;
}

/** Keeps the nodes that match with their whole subtree, and non-matching
 * nodes only as containers of matching descendants. */
function keepMatchesWithSubtree(nodes: readonly Node[], match: (s: Session) => boolean): Node[] {
  const out: Node[] = [];
  for (const n of nodes) {
    if (match(n.session)) out.push(n);
    else {
      const children = keepMatchesWithSubtree(n.children, match);
      if (children.length > 0) out.push({ session: n.session, children });
    }
  }
  return out;
}

/** Keeps the nodes that match, and others only as containers of matching
 * descendants; non-matching descendants go. */
function keepMatchesOnly(nodes: readonly Node[], match: (s: Session) => boolean): Node[] {
  const out: Node[] = [];
  for (const n of nodes) {
    const children = keepMatchesOnly(n.children, match);
    if (match(n.session) || children.length > 0) out.push({ session: n.session, children });
  }
  return out;
}

/** Sessions in a forest, every level. */
function countNodes(nodes: readonly Node[]): number {
  return nodes.reduce((sum, n) => sum + 1 + countNodes(n.children), 0);
}

/** Favorites found walking from the top, not descending below a favorite. */
function favorites(nodes: readonly Node[], ordering: Ordering): Node[] {
  const out: Node[] = [];
  const walk = (list: readonly Node[]) => {
    for (const n of list) {
      if (n.session.favorite) out.push(n);
      else walk(n.children);
    }
  };
  walk(nodes);
  const compare = compareSessions(ordering);
  return out.sort((a, b) => compare(a.session, b.session));
}

const needsYou = (s: Session) => s.status === "waiting" || s.unread;
const running = (s: Session) => s.status === "running";

/** The count badge of a list: its non-archived sessions; null when hidden. */
export function badge(sessions: readonly Session[], tab: Tab): number | null {
  const state = tab === "needs-you" ? needsYou : tab === "running" ? running : null;
  if (state === null) return null;
  const n = sessions.filter((s) => !s.archived && state(s)).length;
  return n === 0 ? null : n;
}

interface GroupDef {
  id: string;
  name: string;
  newSessionFolder?: string;
}

/** The groups of a grouping, in order, and each session's group id. */
function groupDefs(
  payload: Payload,
  grouping: Grouping,
): { defs: GroupDef[]; groupOf: (s: Session) => string } {
  switch (grouping) {
    case "sidebar": {
      const defs: GroupDef[] = payload.sections.map((s: Section) => ({ id: `section:${s.id}`, name: s.name }));
      const known = new Set(payload.sections.map((s) => s.id));
      // A session in a section the payload does not list still needs a place.
      for (const s of payload.sessions) {
        if (!known.has(s.section)) {
          known.add(s.section);
          defs.push({ id: `section:${s.section}`, name: s.section });
        }
      }
      return { defs, groupOf: (s) => `section:${s.section}` };
    }
    case "environment": {
      const envIds = new Set(payload.environments.map((e) => e.id));
      const defs: GroupDef[] = payload.environments.map((e: Environment) => ({
        id: `env:${e.id}`,
        name: e.name,
        ...(e.folder ? { newSessionFolder: e.folder } : {}),
      }));
      defs.push({ id: "env:", name: NO_ENVIRONMENT });
      return {
        defs,
        groupOf: (s) => (s.environmentId !== null && envIds.has(s.environmentId) ? `env:${s.environmentId}` : "env:"),
      };
    }
    case "folder": {
      const folders = [...new Set(payload.sessions.map((s) => s.folder))].sort(compareTr);
      return { defs: folders.map((f) => ({ id: `folder:${f}`, name: f })), groupOf: (s) => `folder:${s.folder}` };
    }
  }
}

interface ListInput {
  payload: Payload;
  tab: Exclude<Tab, "artifacts">;
  options: DisplayOptions;
  words: readonly string[];
  now: number;
}

interface SessionList {
  groups: Group[];
  /** Sessions listed outside "Favorites", every level. */
  listed: number;
  filtering: boolean;
}

/** The groups of a list of sessions, filtered and counted. */
export function sessionList({ payload, tab, options, words, now }: ListInput): SessionList {
  const sessions = options.showArchived ? payload.sessions : payload.sessions.filter((s) => !s.archived);
  let tree = buildTree(sessions, options.ordering);
  const searching = words.length > 0 || options.timeWindow !== "all";
  if (searching) {
    tree = keepMatchesWithSubtree(
      tree,
      (s) => matchesWords(words, `${s.title} ${s.id}`) && inTimeWindow(options.timeWindow, s.lastActivityAt, now),
    );
  }
  if (tab === "needs-you") tree = keepMatchesOnly(tree, needsYou);
  if (tab === "running") tree = keepMatchesOnly(tree, running);

  const groups: Group[] = [];
  const favs = favorites(tree, options.ordering);
  if (favs.length > 0) groups.push({ id: FAVORITES_GROUP, name: "Favorites", count: countNodes(favs), nodes: favs });
  const { defs, groupOf } = groupDefs(payload, options.grouping);
  const byGroup = new Map<string, Node[]>();
  for (const n of tree) {
    const id = groupOf(n.session);
    const nodes = byGroup.get(id);
    if (nodes) nodes.push(n);
    else byGroup.set(id, [n]);
  }
  let listed = 0;
  for (const def of defs) {
    const nodes = byGroup.get(def.id);
    if (!nodes || nodes.length === 0) continue;
    const count = countNodes(nodes);
    listed += count;
    groups.push({ ...def, count, nodes });
  }
  return { groups, listed, filtering: searching || tab === "needs-you" || tab === "running" };
}

// ---- Artifacts.

const NOT_IN_CLAUDE_GROUP = "Sessions not in Claude";

export interface ArtifactGroup {
  id: string;
  name: string;
  artifacts: Artifact[];
}

interface ArtifactList {
  groups: ArtifactGroup[];
  listed: number;
}

/** The newest version (by publishing time) of an artifact, if any. */
export function newestVersion(a: Artifact) {
  return a.versions.reduce<Artifact["versions"][number] | null>((best, v) => (best === null || v.at > best.at ? v : best), null);
}

/** An artifact's versions, newest first (by publishing time; equal times
 * keep their order). */
export function versionsNewestFirst(a: Artifact): Artifact["versions"] {
  return [...a.versions].sort((x, y) => (x.at < y.at ? 1 : x.at > y.at ? -1 : 0));
}

/** The artifacts list: filtered, grouped by the groups of the sessions that
 * published them, the rest under "Sessions not in Claude". */
export function artifactList(
  payload: Payload & Pick<SessionsPayload, "artifacts">,
  options: DisplayOptions,
  words: readonly string[],
  now: number,
): ArtifactList {
  const byId = new Map(payload.sessions.map((s) => [s.id, s]));
  const listedSession = (id: string | null) => {
    const s = id === null ? undefined : byId.get(id);
    return s !== undefined && (options.showArchived || !s.archived) ? s : undefined;
  };
  const kept = payload.artifacts.filter((a) => {
    if (!options.showArchived) {
      if (a.deleted) return false;
      const allArchived =
        a.versions.length > 0 &&
        a.versions.every((v) => v.sessionId !== null && byId.get(v.sessionId)?.archived === true);
      if (allArchived) return false;
    }
    return matchesWords(words, `${a.title} ${a.url}`) && inTimeWindow(options.timeWindow, a.updatedAt, now);
  });
  kept.sort((a, b) => (a.updatedAt < b.updatedAt ? 1 : a.updatedAt > b.updatedAt ? -1 : 0));

  const { defs, groupOf } = groupDefs(payload, options.grouping);
  const members = new Map<string, Artifact[]>();
  const rest: Artifact[] = [];
  for (const a of kept) {
    const ids = new Set<string>();
    for (const v of a.versions) {
      const s = listedSession(v.sessionId);
      if (s !== undefined) ids.add(groupOf(topmost(s, byId)));
    }
    if (ids.size === 0) rest.push(a);
    for (const id of ids) members.set(id, [...(members.get(id) ?? []), a]);
  }
  const groups: ArtifactGroup[] = defs
    .filter((d) => (members.get(d.id)?.length ?? 0) > 0)
    .map((d) => ({ id: d.id, name: d.name, artifacts: members.get(d.id)! }));
  if (rest.length > 0) groups.push({ id: "not-in-claude", name: NOT_IN_CLAUDE_GROUP, artifacts: rest });
  return { groups, listed: kept.length };
}

// ---- Expansion.

interface Expansion {
  /** The user's own choices since the selection last changed, by row key. */
  choices: ReadonlyMap<string, boolean>;
  filtering: boolean;
  /** Keys on the selected session's path (its group and its ancestors' rows). */
  path: ReadonlySet<string>;
}

export const groupKey = (groupId: string) => `group:${groupId}`;
export const rowKey = (groupId: string, sessionId: string) => `row:${groupId}:${sessionId}`;

/** Whether a group or row shows its content: the user's choice, else expanded
 * while filtering or on the selection's path, else groups open and rows shut. */
export function isExpanded(key: string, e: Expansion): boolean {
  const choice = e.choices.get(key);
  if (choice !== undefined) return choice;
  if (e.filtering || e.path.has(key)) return true;
  return key.startsWith("group:");
}

/** The keys to expand so that the selected session shows in every group. */
export function selectionPath(groups: readonly Group[], selected: string | null): Set<string> {
  const path = new Set<string>();
  if (selected === null) return path;
  const walk = (groupId: string, nodes: readonly Node[], above: string[]): boolean => {
    let found = false;
    for (const n of nodes) {
      if (n.session.id === selected) {
        for (const id of above) path.add(rowKey(groupId, id));
        found = true;
      } else if (walk(groupId, n.children, [...above, n.session.id])) found = true;
    }
    return found;
  };
  for (const g of groups) if (walk(g.id, g.nodes, [])) path.add(groupKey(g.id));
  return path;
}
