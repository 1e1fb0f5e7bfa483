import { describe, expect, it } from "vitest";
import type { MessageHit } from "../contract/records";
import { artifact, payload, session, sid } from "../testing/payload";
import {
  NO_FILTERS, buildItems, cycleType, folderChoices, listOf, matchingItems, moreLine, resultGroups, rowKeys, selectedRow,
  typeCounts, type Filters, type PaletteType,
} from "./model";

const hit = (n: number, at: string): MessageHit => ({
  at, messageId: `m${n}`, role: "user", sessionId: sid(n), snippet: { before: "", match: "deploy", after: "" },
});

const p = payload({
  sessions: [
    ...Array.from({ length: 9 }, (_, i) => session(i + 1, { title: `Deploy ${i + 1}`, folder: `/f${i % 7}`, lastActivityAt: `2026-06-${10 + i}T00:00:00Z` })),
    session(20, { title: "Fix ABC-42 login", status: "running", lastActivityAt: "2026-06-25T00:00:00Z" }),
    session(21, { title: "Hidden deploy", archived: true, status: "waiting" }),
  ],
  artifacts: [artifact("deployNotes", [], { updatedAt: "2026-06-29T00:00:00Z" })],
  boards: [{ id: "00000000-0000-4000-8000-00000000000b", name: "Deploy board", createdAt: "2026-06-01T00:00:00Z" }],
  comments: [{ id: "00000000-0000-4000-8000-00000000000c", body: "deploy later\nsecond line", createdAt: "2026-06-02T00:00:00Z", target: { kind: "session", id: sid(99) } }],
});

const items = (showArchived = false, hits: MessageHit[] = []) =>
  buildItems({
    payload: p,
    layouts: [],
    shownLayoutId: null,
    hits,
    actions: [{ id: "go-running", title: "Go to Running" }],
    showArchived,
    artifactListed: (a) => !a.deleted,
  });

const headings = (type: PaletteType, text: string, filters: Filters = NO_FILTERS, archived = false, hits: MessageHit[] = []) =>
  resultGroups(items(archived, hits), text, type, filters).map((g) => `${g.heading}: ${g.items.map((i) => i.title).join(", ")}${g.more ? ` +${g.more}` : ""}`);

describe("palette results", () => {
  it.each([
    ["empty text lists eight recent sessions and artifacts", "all", "", NO_FILTERS, false, [],
      ["Recent: deployNotes, Fix ABC-42 login, Deploy 9, Deploy 8, Deploy 7, Deploy 6, Deploy 5, Deploy 4"]],
    ["one group per type, five at most under All", "all", "deploy", NO_FILTERS, false, [hit(3, "2026-06-30T00:00:00Z"), hit(21, "2026-06-30T00:00:00Z")],
      ["Sessions: Deploy 9, Deploy 8, Deploy 7, Deploy 6, Deploy 5 +4", "Messages: Deploy 3", "Artifacts: deployNotes", "Boards: Deploy board", "Comments: deploy later"]],
    ["archived sessions and their hits only on request", "sessions", "hidden", NO_FILTERS, true, [], ["Sessions: Hidden deploy"]],
    ["a chosen type shows all its items", "sessions", "deploy", NO_FILTERS, false, [],
      ["Sessions: Deploy 9, Deploy 8, Deploy 7, Deploy 6, Deploy 5, Deploy 4, Deploy 3, Deploy 2, Deploy 1"]],
    ["ticket keys are searchable", "all", "abc-42", NO_FILTERS, false, [], ["Sessions: Fix ABC-42 login"]],
    ["status filter keeps only matching sessions", "all", "", { status: new Set(["running"]), folders: new Set() }, false, [], ["Sessions: Fix ABC-42 login"]],
    ["folder filter", "all", "deploy", { status: new Set(), folders: new Set(["/f1"]) }, false, [], ["Sessions: Deploy 9, Deploy 2"]],
    ["actions by title", "all", "running", NO_FILTERS, false, [], ["Actions: Go to Running"]],
  ] as [string, PaletteType, string, Filters, boolean, MessageHit[], string[]][])("%s", (_n, type, text, filters, archived, hits, expected) => {
    expect(headings(type, text, filters, archived, hits)).toEqual(expected);
  });

  it("names a comment's subject, or says it is no longer listed", () => {
    const c = items().find((i) => i.type === "comments");
    expect(c && "detail" in c ? c.detail : "").toBe("on An item that is no longer listed");
  });

  it("counts per type while text is typed", () => {
    const counts = typeCounts(items(false, [hit(1, "2026-06-30T00:00:00Z")]), "deploy", NO_FILTERS);
    expect(Object.fromEntries(counts)).toEqual({ all: 13, sessions: 9, messages: 1, artifacts: 1, boards: 1, comments: 1 });
  });

  it("offers the folders of the six most recent sessions", () => {
    expect(folderChoices(matchingItems(items(), "deploy", NO_FILTERS))).toEqual(["/f1", "/f0", "/f6", "/f5", "/f4", "/f3"]);
  });

  it("cycles types both ways", () => {
    expect(cycleType("all", false)).toBe("sessions");
    expect(cycleType("actions", false)).toBe("all");
    expect(cycleType("all", true)).toBe("actions");
  });

  it("writes the show-all line", () => {
    expect(moreLine(4, "sessions")).toBe("4 more sessions — show all");
  });
});

describe("palette selection", () => {
  const list = listOf("results", "all", "dep", NO_FILTERS);
  it.each([
    ["the row moved to stays while the list holds it", ["a", "b", "c"], { key: "b", list }, list, "b"],
    ["the first before any move", ["a", "b"], { key: "", list: "" }, list, "a"],
    ["the first once the row moved to is gone", ["a", "c"], { key: "b", list }, list, "a"],
    ["the first after a change of type, even when the row is still listed", ["b", "a"], { key: "a", list }, listOf("results", "sessions", "dep", NO_FILTERS), "b"],
    ["the first after a change of text", ["a", "b"], { key: "b", list }, listOf("results", "all", "depl", NO_FILTERS), "a"],
    ["the first after a change of filters", ["a", "b"], { key: "b", list }, listOf("results", "all", "dep", { status: new Set(["running"]), folders: new Set() }), "a"],
    ["the first on entering an item's actions", ["action:Open", "action:Copy ID"], { key: "s:1", list }, listOf("actions:s:1", "all", "", NO_FILTERS), "action:Open"],
    ["the first of hits that arrive on an empty list", ["m:1", "m:2"], { key: "", list }, list, "m:1"],
    ["none on an empty list", [], { key: "b", list }, list, ""],
  ] as const)("%s", (_name, keys, chosen, now, expected) => {
    expect(selectedRow(keys, chosen, now)).toBe(expected);
  });

  it("lists each group's rows, then its show-all line", () => {
    const groups = resultGroups(items(false, [hit(1, "2026-06-30T00:00:00Z")]), "deploy", "all", NO_FILTERS);
    const keys = rowKeys(groups);
    expect(keys.slice(0, 6)).toEqual([...groups[0]!.items.map((i) => i.key), "more:sessions"]);
    expect(keys[6]).toBe("m:" + sid(1) + ":m1");
  });
});
