import { describe, expect, it } from "vitest";
import { searchWords } from "../lib/text";
import { artifact, payload, session, sid } from "../testing/payload";
import {
  DEFAULT_OPTIONS, artifactList, badge, newestVersion, versionsNewestFirst, groupKey, isExpanded, rowKey, selectionPath, sessionList,
  type DisplayOptions, type Group, type Node,
} from "./lists";
import type { Tab } from "../lib/address";

const NOW = Date.parse("2026-06-30T12:00:00Z");

// Renders groups as lines: "Group (count)" then indented titles.
function outline(groups: readonly Group[]): string[] {
  const lines: string[] = [];
  const walk = (nodes: readonly Node[], depth: number) => {
    for (const n of nodes) {
      lines.push("  ".repeat(depth) + n.session.title);
      walk(n.children, depth + 1);
    }
  };
  for (const g of groups) {
    lines.push(`${g.name} (${g.count})`);
    walk(g.nodes, 1);
  }
  return lines;
}

// Parent P (idle) with a running child C1 and an idle child C2; C1 has a
// waiting grandchild G. W is waiting and archived. F is a favorite under P2.
const tree = payload({
  environments: [{ id: "e1", name: "Laptop", folder: "/work/a" }, { id: "e2", name: "Cloud", folder: null }],
  sessions: [
    session(1, { title: "P", lastActivityAt: "2026-06-29T10:00:00Z" }),
    session(2, { title: "C1", parent: sid(1), status: "running", lastActivityAt: "2026-06-29T11:00:00Z" }),
    session(3, { title: "C2", parent: sid(1), lastActivityAt: "2026-06-29T09:00:00Z" }),
    session(4, { title: "G", parent: sid(2), status: "waiting", lastActivityAt: "2026-06-01T09:00:00Z" }),
    session(5, { title: "W", status: "waiting", archived: true, section: "s2" }),
    session(6, { title: "P2 ıI", section: "s2", environmentId: "e1", folder: "/work/b", lastActivityAt: "2026-06-30T11:30:00Z" }),
    session(7, { title: "F", parent: sid(6), favorite: true, unread: true, environmentId: "e2", lastActivityAt: "2026-05-01T00:00:00Z" }),
    session(8, { title: "Orphan", parent: sid(99), section: "s2", lastActivityAt: "2026-06-28T00:00:00Z" }),
  ],
});

function list(tab: Exclude<Tab, "artifacts">, options: Partial<DisplayOptions> = {}, query = "") {
  return sessionList({ payload: tree, tab, options: { ...DEFAULT_OPTIONS, ...options }, words: searchWords(query), now: NOW });
}

describe("lists of sessions", () => {
  it.each([
    ["all sessions, favorites first, every level sorted", "sessions", {}, "",
      ["Favorites (1)", "  F", "Today (4)", "  P", "    C1", "      G", "    C2", "Older (3)", "  P2 ıI", "    F", "  Orphan"], 7],
    ["archived shown on request", "sessions", { showArchived: true }, "",
      ["Favorites (1)", "  F", "Today (4)", "  P", "    C1", "      G", "    C2", "Older (4)", "  P2 ıI", "    F", "  Orphan", "  W"], 8],
    ["running: idle parent only as container, idle child gone", "running", {}, "",
      ["Today (2)", "  P", "    C1"], 2],
    ["needs you: waiting and unread, archived left out", "needs-you", {}, "",
      ["Favorites (1)", "  F", "Today (3)", "  P", "    C1", "      G", "Older (2)", "  P2 ıI", "    F"], 5],
    ["search keeps a match's whole subtree", "sessions", {}, "c1",
      ["Today (3)", "  P", "    C1", "      G"], 3],
    ["search matches the id too", "sessions", {}, "00000003",
      ["Today (2)", "  P", "    C2"], 2],
    ["Turkish ı finds i and I", "sessions", {}, "ı i",
      ["Favorites (1)", "  F", "Older (2)", "  P2 ıI", "    F"], 2],
    ["time window: last hour", "sessions", { timeWindow: "hour" }, "",
      ["Favorites (1)", "  F", "Older (2)", "  P2 ıI", "    F"], 2],
    ["time window: older than 30 days", "sessions", { timeWindow: "older" }, "",
      ["Favorites (1)", "  F", "Older (2)", "  P2 ıI", "    F"], 2],
    ["title order", "sessions", { ordering: "title" }, "",
      ["Favorites (1)", "  F", "Today (4)", "  P", "    C1", "      G", "    C2", "Older (3)", "  Orphan", "  P2 ıI", "    F"], 7],
    ["oldest first", "sessions", { ordering: "oldest" }, "",
      ["Favorites (1)", "  F", "Today (4)", "  P", "    C2", "    C1", "      G", "Older (3)", "  Orphan", "  P2 ıI", "    F"], 7],
    ["environment grouping by the topmost ancestor", "sessions", { grouping: "environment" }, "",
      ["Favorites (1)", "  F", "Laptop (2)", "  P2 ıI", "    F", "No environment (5)", "  P", "    C1", "      G", "    C2", "  Orphan"], 7],
    ["folder grouping sorted by collation", "sessions", { grouping: "folder" }, "",
      ["Favorites (1)", "  F", "/work/a (5)", "  P", "    C1", "      G", "    C2", "  Orphan", "/work/b (2)", "  P2 ıI", "    F"], 7],
  ] as [string, Exclude<Tab, "artifacts">, Partial<DisplayOptions>, string, string[], number][])(
    "%s", (_name, tab, options, query, lines, listed) => {
      const result = list(tab, options, query);
      expect(outline(result.groups)).toEqual(lines);
      expect(result.listed).toBe(listed);
    });

  it("offers a new session only for environments with a folder", () => {
    const groups = list("sessions", { grouping: "environment" }).groups;
    expect(groups.find((g) => g.name === "Laptop")?.newSessionFolder).toBe("/work/a");
  });

  it("badges count non-archived sessions and hide at zero", () => {
    expect(badge(tree.sessions, "needs-you")).toBe(2);
    expect(badge(tree.sessions, "running")).toBe(1);
    expect(badge(tree.sessions, "sessions")).toBeNull();
    expect(badge([session(1, { status: "waiting", archived: true })], "needs-you")).toBeNull();
  });

  it("lists sessions whose parents loop exactly once", () => {
    const loop = payload({ sessions: [session(1, { title: "A", parent: sid(2) }), session(2, { title: "B", parent: sid(1) })] });
    const result = sessionList({ payload: loop, tab: "sessions", options: DEFAULT_OPTIONS, words: [], now: NOW });
    expect(result.listed).toBe(2);
  });

  it("gives sessions of an unlisted section a group of their own", () => {
    const odd = payload({ sessions: [session(1, { section: "mystery" })] });
    expect(outline(sessionList({ payload: odd, tab: "sessions", options: DEFAULT_OPTIONS, words: [], now: NOW }).groups))
      .toEqual(["mystery (1)", "  Session 1"]);
  });
});

describe("expansion", () => {
  const groups = list("sessions").groups;
  const path = selectionPath(groups, sid(4));
  it.each([
    ["a group starts expanded", groupKey("section:s2"), { filtering: false, path: new Set<string>() }, true],
    ["a row starts collapsed", rowKey("section:s1", sid(1)), { filtering: false, path: new Set<string>() }, false],
    ["every row expands while filtering", rowKey("section:s1", sid(1)), { filtering: true, path: new Set<string>() }, true],
    ["rows on the selection's path expand", rowKey("section:s1", sid(2)), { filtering: false, path }, true],
    ["rows off the path stay collapsed", rowKey("section:s2", sid(6)), { filtering: false, path }, false],
  ])("%s", (_name, key, e, expected) => {
    expect(isExpanded(key, { choices: new Map(), ...e })).toBe(expected);
  });

  it("keeps the user's choice over every default", () => {
    const choices = new Map([[rowKey("section:s1", sid(2)), false], [groupKey("section:s2"), false]]);
    expect(isExpanded(rowKey("section:s1", sid(2)), { choices, filtering: true, path })).toBe(false);
    expect(isExpanded(groupKey("section:s2"), { choices, filtering: false, path })).toBe(false);
  });

  it("puts the group and the ancestors of the selection on the path", () => {
    expect([...path].sort()).toEqual([groupKey("section:s1"), rowKey("section:s1", sid(1)), rowKey("section:s1", sid(2))].sort());
  });
});

describe("artifacts list", () => {
  const v = (sessionId: string | null, version: number | null = 1) => ({ at: "2026-06-20T12:00:00Z", sessionId, version });
  const p = payload({
    sessions: tree.sessions,
    artifacts: [
      artifact("fromChild", [v(sid(4))], { updatedAt: "2026-06-29T00:00:00Z" }),
      artifact("fromArchived", [v(sid(5))]),
      artifact("fromUnknown", [v(sid(77)), v(null, null)]),
      artifact("gone", [v(sid(1))], { deleted: true }),
      artifact("twoGroups", [v(sid(1)), v(sid(6), 2)], { updatedAt: "2026-06-30T00:00:00Z" }),
      artifact("noVersions", []),
    ],
  });
  const names = (options: Partial<DisplayOptions>, q = "") =>
    artifactList(p, { ...DEFAULT_OPTIONS, ...options }, searchWords(q), NOW).groups.map((g) => `${g.name}: ${g.artifacts.map((a) => a.title).join(", ")}`);

  it.each([
    ["groups by the publisher's topmost ancestor; the rest last", {}, "",
      ["Today: twoGroups, fromChild", "Older: twoGroups", "Sessions not in Claude: fromUnknown, noVersions"]],
    ["archived and deleted come back on request", { showArchived: true }, "",
      ["Today: twoGroups, fromChild, gone", "Older: twoGroups, fromArchived", "Sessions not in Claude: fromUnknown, noVersions"]],
    ["search by URL", {}, "artifact/fromc", ["Today: fromChild"]],
  ] as [string, Partial<DisplayOptions>, string, string[]][])("%s", (_name, options, q, expected) => {
    expect(names(options, q)).toEqual(expected);
  });

  it("counts each artifact once", () => {
    expect(artifactList(p, DEFAULT_OPTIONS, [], NOW).listed).toBe(4);
  });

  it.each([
    ["none", [], [], null],
    ["out of order", [[1, "2026-06-01T00:00:00Z"], [3, "2026-06-03T00:00:00Z"], [2, "2026-06-02T00:00:00Z"]], [3, 2, 1], 3],
    ["equal times keep their order", [[1, "2026-06-01T00:00:00Z"], [null, "2026-06-01T00:00:00Z"]], [1, null], 1],
  ] as [string, [number | null, string][], (number | null)[], number | null][])("orders versions newest first: %s", (_name, given, order, newest) => {
    const a = artifact("a", given.map(([version, at]) => ({ at, sessionId: null, version })));
    expect(versionsNewestFirst(a).map((x) => x.version)).toEqual(order);
    expect(newestVersion(a)?.version ?? null).toBe(newest);
  });
});
