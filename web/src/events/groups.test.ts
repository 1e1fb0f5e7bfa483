import { describe, expect, it } from "vitest";
import type { Layout } from "../contract/records";
import { artifact, payload, session, sid } from "../testing/payload";
import { layoutGroups, layoutMarksOf, NOT_IN_LAYOUT_NAME } from "./groups";

const tab = (href: string) => ({ id: href.split("?")[0]!, data: { href } });

function layout(id: string, name: string, root: unknown, floating?: unknown[]): Layout {
  return {
    id, name, createdAt: "2026-06-15T10:00:00Z", keepOutOfShelf: false, savedBy: null, shown: null, version: 1,
    model: { version: 1, root: root as Layout["model"]["root"], ...(floating ? { floating } : {}) },
  };
}

describe("layout marks", () => {
  const p = payload({ sessions: [session(1), session(2)], artifacts: [artifact("notes", [])] });
  const s1 = `s:${sid(1)}`;
  const s2 = `s:${sid(2)}`;
  const notes = `a:${p.artifacts[0]!.url}`;
  const beta = layout("00000000-0000-4000-8000-0000000000b0", "Beta", {
    type: "split", orientation: "horizontal", children: [
      { type: "tabset", id: "t1", tabs: [tab(`/sessions/${sid(1)}?scope=x`)], selectedId: `/sessions/${sid(1)}` },
      { type: "tabset", id: "t2", tabs: [tab("/artifacts/notes"), { id: "bad", data: { href: "no-slash" } }], selectedId: "/artifacts/notes" },
    ],
  });
  // Held only by a floating tabset.
  const alpha = layout("00000000-0000-4000-8000-0000000000a0", "Alpha", { type: "tabset", id: "main", tabs: [] }, [
    { type: "tabset", id: "f", x: 0, y: 0, tabs: [tab(`/sessions/${sid(1)}`)], selectedId: `/sessions/${sid(1)}` },
  ]);
  const groups = layoutGroups([beta, alpha], p, [s1, s2, notes]);
  const marks = layoutMarksOf(groups);

  it("lists the layouts holding each item in the groups' order, and none for the rest", () => {
    expect(marks.get(s1)).toEqual([{ id: alpha.id, name: "Alpha" }, { id: beta.id, name: "Beta" }]);
    expect(marks.get(notes)).toEqual([{ id: beta.id, name: "Beta" }]);
    // An item in no layout is in the group "Not in a layout", which is no layout to mark.
    expect(groups.at(-1)).toMatchObject({ name: NOT_IN_LAYOUT_NAME, items: new Set([s2]) });
    expect(marks.has(s2)).toBe(false);
  });
});
