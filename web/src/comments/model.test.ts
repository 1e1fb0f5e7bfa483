import { describe, expect, it } from "vitest";
import type { Comment } from "../contract/records";
import { artifact, payload, session, sid } from "../testing/payload";
import { commentGroups, commentKey, keepSelection, step, type ListOptions } from "./model";

const NOW = Date.parse("2026-06-20T12:00:00Z");
const c = (n: number, over: Partial<Comment> = {}): Comment => ({
  id: `00000000-0000-4000-8000-${String(n).padStart(12, "0")}`,
  body: `Comment ${n}`,
  createdAt: `2026-06-${String(10 + n).padStart(2, "0")}T12:00:00Z`,
  target: { kind: "session", id: sid(1) },
  ...over,
});
const ART = "https://claude.ai/artifact/chart";
const p = payload({
  sessions: [session(1, { title: "Istanbul parser" })],
  artifacts: [artifact("chart", [])],
  comments: [
    c(1),
    c(2, { resolvedAt: "2026-06-13T00:00:00Z" }),
    c(3, { target: { kind: "artifact", url: ART }, body: "Axis labels overlap" }),
    c(4, { target: { kind: "session", id: sid(9) }, body: "On a deleted session" }),
    c(9, { body: "Today's note" }),
  ],
});
const titles: Record<string, string> = { [`s:${sid(1)}`]: "Istanbul parser", [`a:${ART}`]: "chart" };
const base: ListOptions = { state: "open", owners: null, item: null, search: "", order: "newest", window: "all" };
const list = (o: Partial<ListOptions>) =>
  commentGroups(p, { ...base, ...o }, NOW, (k) => titles[k] ?? null).map((g) => [g.key.slice(0, 2), g.comments.map((x) => x.body)]);

describe("comments list", () => {
  it.each([
    ["open, newest first, grouped by item", {}, [["s:", ["Today's note", "Comment 1"]], ["s:", ["On a deleted session"]], ["a:", ["Axis labels overlap"]]]],
    ["resolved", { state: "resolved" }, [["s:", ["Comment 2"]]]],
    ["all, oldest first", { state: "all", order: "oldest" }, [["s:", ["Comment 1", "Comment 2", "Today's note"]], ["a:", ["Axis labels overlap"]], ["s:", ["On a deleted session"]]]],
    ["search in the body", { search: "AXIS" }, [["a:", ["Axis labels overlap"]]]],
    ["search in the item's title, Turkish folding", { search: "istanbul 1" }, [["s:", ["Comment 1"]]]],
    ["time window on the creation time (exactly seven days still counts)", { window: "week" }, [["s:", ["Today's note"]], ["s:", ["On a deleted session"]], ["a:", ["Axis labels overlap"]]]],
    ["one item", { item: `a:${ART}` }, [["a:", ["Axis labels overlap"]]]],
    ["a layout group", { owners: new Set([`s:${sid(9)}`]) }, [["s:", ["On a deleted session"]]]],
  ] as const)("%s", (_n, o, expected) => {
    expect(list(o as Partial<ListOptions>)).toEqual(expected);
  });

  it("keeps the selection by id, else by position", () => {
    expect(keepSelection(["a", "b", "c"], "b", 0)).toBe("b");
    expect(keepSelection(["a", "c"], "b", 1)).toBe("c");
    expect(keepSelection(["a"], "b", 4)).toBe("a");
    expect(keepSelection([], "b", 0)).toBe(null);
  });

  it("steps with J and K and stays at the ends", () => {
    expect(step(["a", "b"], null, 1)).toBe("a");
    expect(step(["a", "b"], "a", 1)).toBe("b");
    expect(step(["a", "b"], "b", 1)).toBe("b");
    expect(step(["a", "b"], "a", -1)).toBe("a");
  });

  it.each([
    [{ key: "j" }, false, "next"],
    [{ key: "K" }, false, "previous"],
    [{ key: "e" }, false, "resolve"],
    [{ key: "Enter" }, false, "open"],
    [{ key: "e" }, true, null],
    [{ key: "e", metaKey: true }, false, null],
    [{ key: "j", shiftKey: true }, false, null],
    [{ key: "x" }, false, null],
  ])("key %o (typing %s) is %s", (e, typing, expected) => {
    expect(commentKey({ metaKey: false, ctrlKey: false, altKey: false, shiftKey: false, ...e }, typing)).toBe(expected);
  });
});
