import { describe, expect, it } from "vitest";
import type { Session } from "../contract/records";
import { awayStartOf, rowArrival, sideCounts, type AwayEntry } from "./model";
import type { Owner, Row, ShowType } from "./record";

const S: Owner = { kind: "session", id: "s1" };
const T: Owner = { kind: "session", id: "s2" };
const A: Owner = { kind: "artifact", url: "https://claude.ai/artifact/a" };
const base = (id: string, owner: Owner, start = 0) => ({ id, owner, start, end: start, unseen: false });
const turn = (id: string, owner: Owner): Row => ({ ...base(id, owner), kind: "turn" });
const request = (id: string, owner: Owner, promptId: string | null = null, start = 0): Row => ({
  ...base(id, owner, start), kind: "request", text: "x", promptId, spans: [], outputs: [], folded: [],
});
const output = (id: string, owner: Owner): Row => ({ ...base(id, owner), kind: "output", title: "t", version: 1 });
const comment = (id: string, owner: Owner, start = 0): Row => ({ ...base(id, owner, start), kind: "comment", body: "b" });

describe("sidebar counts", () => {
  const day = [turn("1", S), turn("2", S), request("3", S), output("4", T), comment("5", A), turn("6", T)];
  const all: ReadonlySet<ShowType> = new Set(["work", "outputs", "comments", "favorites"]);
  const counts = (types: ReadonlySet<ShowType>, owners: ReadonlySet<string> | null, item: string | null, chosen = item) => {
    const c = sideCounts(day, { types, owners, item }, chosen);
    return {
      types: Object.fromEntries(c.typeCounts),
      items: Object.fromEntries(c.itemCounts),
      owners: c.ownersWith(null),
      inGroup: c.ownersWith(new Set(["s:s1", "a:https://claude.ai/artifact/a"])),
    };
  };

  it.each([
    ["every row and owner", all, null, null,
      { types: { work: 4, outputs: 1, comments: 1 }, items: { "s:s1": 2, "s:s2": 1, "a:https://claude.ai/artifact/a": 0 }, owners: 3, inGroup: 2 }],
    ["type counts keep to the layout group", all, new Set(["s:s2"]), null,
      { types: { work: 1, outputs: 1 }, items: { "s:s1": 2, "s:s2": 1, "a:https://claude.ai/artifact/a": 0 }, owners: 3, inGroup: 2 }],
    ["type counts keep to the chosen item", all, null, "s:s1",
      { types: { work: 3 }, items: { "s:s1": 2, "s:s2": 1, "a:https://claude.ai/artifact/a": 0 }, owners: 3, inGroup: 2 }],
    ["owners count only rows of the shown types", new Set<ShowType>(["outputs"]), null, null,
      { types: { work: 4, outputs: 1, comments: 1 }, items: { "s:s2": 0 }, owners: 1, inGroup: 0 }],
    ["the chosen item is listed even without rows", new Set<ShowType>(["outputs"]), null, "s:s9",
      { types: {}, items: { "s:s2": 0, "s:s9": 0 }, owners: 1, inGroup: 0 }],
  ] as [string, ReadonlySet<ShowType>, ReadonlySet<string> | null, string | null, object][])("%s", (_name, types, owners, item, expected) => {
    expect(counts(types, owners, item)).toEqual(expected);
  });
});

describe("where a row opens", () => {
  const at = Date.parse("2026-06-15T10:00:00Z");
  it.each([
    ["a request at its start and prompt", request("r", S, "p1", at), { key: "s:s1", arrival: { at: "2026-06-15T10:00:00.000Z", prompt: "p1" } }],
    ["a request without a prompt at its start", request("r", S, null, at), { key: "s:s1", arrival: { at: "2026-06-15T10:00:00.000Z" } }],
    ["a comment at its time", comment("c", S, at), { key: "s:s1", arrival: { at: "2026-06-15T10:00:00.000Z" } }],
    ["a session's start plainly", { ...base("st", S, at), kind: "started" } as Row, { key: "s:s1", arrival: {} }],
    ["a favorite plainly", { ...base("f", S, at), kind: "favorite", favorite: true } as Row, { key: "s:s1", arrival: {} }],
    ["an artifact plainly", comment("c", A, at), { key: "a:https://claude.ai/artifact/a", arrival: {} }],
  ] as [string, Row, object][])("%s", (_name, row, expected) => {
    expect(rowArrival(row)).toEqual(expected);
  });
});

describe("away band", () => {
  const session = { id: "s1" } as Session;
  it.each([
    ["no entries", [], null],
    ["live states only", [{ kind: "waiting", session, since: 5 }], null],
    ["the first unseen row of the finished", [
      { kind: "running", session, since: 1, text: null },
      { kind: "finished", session, rows: [], first: 30, last: 40 },
      { kind: "finished", session, rows: [], first: 20, last: 50 },
    ], 20],
  ] as [string, AwayEntry[], number | null][])("%s", (_name, entries, start) => {
    expect(awayStartOf(entries)).toBe(start);
  });
});
