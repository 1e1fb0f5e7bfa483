import { describe, expect, it, vi } from "vitest";
import type { Layout } from "../contract/records";
import { payload, session, sid } from "../testing/payload";
import { fromDock, toDock, withSizesOf } from "./adapter";
import {
  ancestors, frozen, layoutFor, newLayoutName, order, pushRecent, recentLayouts, shelved, shownLayout, summarize, switcherOrder,
} from "./list";
import { addTabAfter, EMPTY_MODEL, fnv1a, folderColour, iconRects, layoutHue, normalize, sameModel, shownAddress, tabHref, type Model, type Node, type Tabset } from "./model";
import { keptChangeApplies, LayoutSaver, takeKeptChange, type KeptChange } from "./saver";

const S1 = `/sessions/${sid(1)}`;
const S2 = `/sessions/${sid(2)}`;
const A1 = "/artifacts/abc";
const tab = (href: string, extra: object = {}) => ({ id: href.split("?")[0], data: { href }, ...extra });

describe("reading a stored model", () => {
  it.each([
    ["not an object", 42, EMPTY_MODEL],
    ["popup and bad tabs dropped, empty tabsets go, the root stays", {
      version: 1,
      root: { type: "split", orientation: "horizontal", children: [
        { type: "tabset", id: "a", tabs: [tab("/comments"), { id: "x", data: { href: "relative" } }, { id: "y" }] },
        { type: "tabset", id: "b", tabs: [tab("/events")] },
      ] },
    }, EMPTY_MODEL],
    ["no selection selects the first tab; a split of one child becomes the child, keeping the split's size", {
      version: 1,
      root: { type: "split", orientation: "vertical", children: [{ type: "tabset", id: "a", tabs: [tab(S1), tab(A1)], selectedId: "gone" }] },
    }, { version: 1, root: { type: "tabset", id: "a", tabs: [tab(S1), tab(A1)], selectedId: S1 } }],
    ["same-orientation splits flatten with sizes multiplied, then total 100", {
      version: 1,
      root: { type: "split", orientation: "horizontal", children: [
        { type: "tabset", id: "a", tabs: [tab(S1)], size: 50 },
        { type: "split", orientation: "horizontal", size: 50, children: [
          { type: "tabset", id: "b", tabs: [tab(S2)], size: 30 },
          { type: "tabset", id: "c", tabs: [tab(A1)], size: 10 },
        ] },
      ] },
    }, { version: 1, root: { type: "split", orientation: "horizontal", children: [
      { type: "tabset", id: "a", tabs: [tab(S1)], size: 50, selectedId: S1 },
      { type: "tabset", id: "b", tabs: [tab(S2)], size: 37.5, selectedId: S2 },
      { type: "tabset", id: "c", tabs: [tab(A1)], size: 12.5, selectedId: A1 },
    ] } }],
    ["sizes rescaled; a path held twice keeps its first tab", {
      version: 1,
      root: { type: "split", orientation: "vertical", children: [
        { type: "tabset", id: "a", tabs: [tab(S1)], size: 1 },
        { type: "tabset", id: "b", tabs: [tab(S1 + "?tab=running"), tab(S2)], size: 3 },
      ] },
    }, { version: 1, root: { type: "split", orientation: "vertical", children: [
      { type: "tabset", id: "a", tabs: [tab(S1)], size: 25, selectedId: S1 },
      { type: "tabset", id: "b", tabs: [tab(S2)], size: 75, selectedId: S2 },
    ] } }],
  ])("%s", (_name, raw, expected) => {
    expect(normalize(raw)).toEqual(expected);
  });

  it("keeps unknown members everywhere and floating defaults", () => {
    const m = normalize({
      version: 1, later: { x: 1 }, maximizedTabsetId: "a",
      root: { type: "tabset", id: "a", tabs: [tab(S1, { pinnedByUser: true })], collapsed: true, recentTabIds: [S1] },
      floating: [{ type: "tabset", id: "f", tabs: [tab(A1)], x: 10, y: 20 }],
    });
    expect(m).toEqual({
      version: 1, later: { x: 1 },
      root: { type: "tabset", id: "a", tabs: [tab(S1, { pinnedByUser: true })], selectedId: S1, collapsed: true, recentTabIds: [S1] },
      floating: [{ type: "tabset", id: "f", tabs: [tab(A1)], selectedId: A1, x: 10, y: 20, width: 320, height: 240 }],
    });
    // Maximised only inside a split: dropped for a lone root tabset.
    expect(m.maximizedTabsetId).toBeUndefined();
  });
});

describe("comparing models", () => {
  const base: Model = { version: 1, root: { type: "split", orientation: "horizontal", children: [
    { type: "tabset", id: "a", tabs: [tab(S1)], selectedId: S1, size: 30 },
    { type: "tabset", id: "b", tabs: [tab(S2), tab(A1)], selectedId: S2, size: 70 },
  ] } };
  const withRoot = (root: object) => ({ version: 1, root }) as Model;
  it.each<[string, Model, boolean]>([
    ["members in another order", withRoot({ children: [
      { size: 30, selectedId: S1, tabs: [{ data: { href: S1 }, id: S1 }], id: "a", type: "tabset" },
      { size: 70, selectedId: S2, tabs: [tab(S2), tab(A1)], id: "b", type: "tabset" },
    ], orientation: "horizontal", type: "split" }), true],
    ["a member left undefined", { ...base, floating: undefined }, true],
    ["another size", withRoot({ type: "split", orientation: "horizontal", children: [
      { type: "tabset", id: "a", tabs: [tab(S1)], selectedId: S1, size: 30.77 },
      { type: "tabset", id: "b", tabs: [tab(S2), tab(A1)], selectedId: S2, size: 69.23 },
    ] }), false],
    ["tabs in another order", withRoot({ type: "split", orientation: "horizontal", children: [
      { type: "tabset", id: "a", tabs: [tab(S1)], selectedId: S1, size: 30 },
      { type: "tabset", id: "b", tabs: [tab(A1), tab(S2)], selectedId: S2, size: 70 },
    ] }), false],
    ["a member more", { ...base, maximizedTabsetId: "a" }, false],
  ])("%s", (_name, other, same) => {
    expect(sameModel(base, other)).toBe(same);
    expect(sameModel(other, base)).toBe(same);
  });
});

const split: Model = normalize({
  version: 1, extra: "kept", maximizedTabsetId: "b",
  root: { type: "split", orientation: "horizontal", note: "split member", children: [
    { type: "tabset", id: "a", tabs: [tab(S1, { t: 1 })], size: 30, keepWhenEmpty: true },
    { type: "split", orientation: "vertical", size: 70, children: [
      { type: "tabset", id: "b", tabs: [tab(S2), tab(A1 + "?tab=artifacts")], selectedId: A1, size: 40 },
      { type: "tabset", id: "c", tabs: [tab("/boards/0f0f0f0f-0000-4000-8000-000000000001")], size: 60 },
    ] },
  ] },
  floating: [{ type: "tabset", id: "f", tabs: [tab("/sessions/" + sid(3))], x: 5, y: 6, width: 400, height: 300, collapsible: false }],
});

describe("the docking adapter", () => {
  it("round-trips a model with unknown members, sizes and floating tabsets", () => {
    const dock = toDock(split);
    expect(fromDock(JSON.parse(JSON.stringify(dock)), split, "b")).toEqual(split);
  });

  it("lays percentages out in the component's extent, alternating orientation", () => {
    const dock = toDock(split);
    expect(dock.grid.orientation).toBe("HORIZONTAL");
    const [a, b] = dock.grid.root.data as { size: number; data: unknown }[];
    expect([a!.size, b!.size]).toEqual([300, 700]);
    const inner = b!.data as { size: number; data: unknown }[];
    expect(inner.map((x) => x.size)).toEqual([400, 600]);
    // A lone session tab brings its own title row, so its strip is hidden.
    expect((a!.data as { hideHeader?: boolean }).hideHeader).toBe(true);
    expect((inner[0]!.data as { hideHeader?: boolean }).hideHeader).toBeUndefined();
    expect(dock.floatingGroups![0]!.position).toEqual({ left: 5, top: 6, width: 400, height: 300 });
  });

  it("takes resized pixels back as percentages and unwraps a lone tabset", () => {
    const dock = toDock(split);
    const [a, b] = dock.grid.root.data as { size: number }[];
    a!.size = 250;
    b!.size = 750;
    const back = fromDock(dock, split);
    expect(back.root.type === "split" && back.root.children.map((c) => c.size)).toEqual([25, 75]);
    const single = toDock(normalize({ version: 1, root: { type: "tabset", id: "main", tabs: [tab(A1)] } }));
    expect(fromDock(single, null).root).toEqual({ type: "tabset", id: "main", tabs: [tab(A1)], selectedId: A1 });
  });

  // The component's reading of `split` in a window where it draws "a" at
  // its minimum width and rounds the rest to whole pixels.
  const a: Tabset = { type: "tabset", id: "a", tabs: [tab(S1, { t: 1 })], selectedId: S1, keepWhenEmpty: true };
  const b: Tabset = { type: "tabset", id: "b", tabs: [tab(S2), tab(A1 + "?tab=artifacts")], selectedId: A1 };
  const c: Tabset = { type: "tabset", id: "c", tabs: [tab("/boards/0f0f0f0f-0000-4000-8000-000000000001")], selectedId: "/boards/0f0f0f0f-0000-4000-8000-000000000001" };
  const d: Tabset = { type: "tabset", id: "d", tabs: [tab(`/sessions/${sid(4)}`)], selectedId: `/sessions/${sid(4)}` };
  const h = (children: Node[]): Node => ({ type: "split", orientation: "horizontal", note: "split member", children });
  const v = (children: Node[]): Node => ({ type: "split", orientation: "vertical", children });
  const read = (root: Node): Model => ({ ...split, root });
  it.each<[string, Node, Node]>([
    ["the same model drawn at other sizes keeps the model's sizes",
      h([{ ...a, size: 30.77 }, { ...v([{ ...b, size: 40.12 }, { ...c, size: 59.88 }]), size: 69.23 }]),
      h([{ ...a, size: 30 }, { ...v([{ ...b, size: 40 }, { ...c, size: 60 }]), size: 70 }])],
    ["a tab added or a tab selected keeps them",
      h([{ ...a, tabs: [...a.tabs, tab(A1)], selectedId: A1, size: 30.77 }, { ...v([{ ...b, selectedId: S2, size: 41 }, { ...c, size: 59 }]), size: 69.23 }]),
      h([{ ...a, tabs: [...a.tabs, tab(A1)], selectedId: A1, size: 30 }, { ...v([{ ...b, selectedId: S2, size: 40 }, { ...c, size: 60 }]), size: 70 }])],
    ["a tabset dropped at an edge takes the drawn sizes of its split alone",
      h([{ ...a, size: 20 }, { ...d, size: 20 }, { ...v([{ ...b, size: 41 }, { ...c, size: 59 }]), size: 60 }]),
      h([{ ...a, size: 20 }, { ...d, size: 20 }, { ...v([{ ...b, size: 40 }, { ...c, size: 60 }]), size: 60 }])],
    ["a tabset closed takes the drawn sizes",
      h([{ ...a, size: 31 }, { ...c, size: 69 }]),
      h([{ ...a, size: 31 }, { ...c, size: 69 }])],
    ["a split turned the other way takes the drawn sizes",
      h([{ ...a, size: 30.77 }, { ...h([{ ...b, size: 45 }, { ...c, size: 55 }]), size: 69.23 }]),
      h([{ ...a, size: 30 }, { ...h([{ ...b, size: 45 }, { ...c, size: 55 }]), size: 70 }])],
  ])("reads sizes back: %s", (_name, drawn, expected) => {
    expect(withSizesOf(read(drawn), split)).toEqual(read(expected));
  });

  it("keeps the sizes of a model the component reads back from its own form", () => {
    const dock = toDock(split);
    const [left, right] = dock.grid.root.data as { size: number }[];
    left!.size = 307.7;
    right!.size = 692.3;
    expect(sameModel(withSizesOf(fromDock(dock, split, "b"), split), split)).toBe(true);
  });

  it("places a new tab after the anchor, selected or not, and strips arrival parameters", () => {
    const base = normalize({ version: 1, root: { type: "tabset", id: "a", tabs: [tab(S1), tab(A1)], selectedId: A1 } });
    const added = addTabAfter(base, `${S2}?scope=x&message=m1&at=2026-01-01T00:00:00.000Z`, S1, false);
    expect(added.root).toMatchObject({ tabs: [tab(S1), tab(`${S2}?scope=x`), tab(A1)], selectedId: A1 });
    expect(addTabAfter(added, S2, null, true)).toBe(added);
    expect(addTabAfter(EMPTY_MODEL, S1, null, false).root).toMatchObject({ tabs: [tab(S1)], selectedId: S1 });
    expect(tabHref("/sessions/x?prompt=p&tab=running")).toBe("/sessions/x?tab=running");
  });

  it("finds the address a layout opens at", () => {
    expect(shownAddress(split, S2)).toBe(S2);
    expect(shownAddress(split, "/sessions/gone")).toBe(S1);
    expect(shownAddress(EMPTY_MODEL, null)).toBeNull();
  });
});

describe("layout colours and icon", () => {
  it.each([
    ["", 2166136261],
    ["a", 0xe40c292c],
    ["foobar", 0xbf9cf968],
    ["ğ", fnv1a("ğ")],
  ])("FNV-1a of %j", (text, hash) => expect(fnv1a(text)).toBe(hash));

  it("hashes the UTF-8 bytes, not UTF-16 units", () => {
    // "é" is C3 A9 in UTF-8.
    let h = 2166136261;
    for (const b of [0xc3, 0xa9]) h = Math.imul(h ^ b, 16777619) >>> 0;
    expect(fnv1a("é")).toBe(h);
  });

  it("colours by folder, grey without one, and hues ids", () => {
    expect(folderColour(null)).toBe("grey");
    expect(folderColour("a")).toBe(["violet", "teal", "rose", "sky", "lime", "fuchsia", "orange", "indigo"][0xe40c292c % 8]);
    expect(layoutHue("ab")).toBe((97 * 31 + 98) % 360);
  });

  it("draws tabsets in proportion, a missing size sharing what is left", () => {
    const m = normalize({ version: 1, root: { type: "split", orientation: "horizontal", children: [
      { type: "tabset", id: "a", tabs: [tab(S1)], size: 50 },
      { type: "split", orientation: "vertical", children: [
        { type: "tabset", id: "b", tabs: [tab(S2)] }, { type: "tabset", id: "c", tabs: [tab(A1)] }] },
    ] } });
    expect(iconRects(m)).toEqual([
      { x: 0, y: 0, w: 0.5, h: 1 },
      { x: 0.5, y: 0, w: 0.5, h: 0.5 },
      { x: 0.5, y: 0.5, w: 0.5, h: 0.5 },
    ]);
  });
});

describe("saving the shown layout", () => {
  function harness(start = 3) {
    vi.useFakeTimers();
    const sent: { shown: string | null; resolve: (v: number) => void; reject: (e: unknown) => void }[] = [];
    const failed = vi.fn();
    const saver = new LayoutSaver({
      send: (r) => new Promise((ok, no) => sent.push({ shown: r.shown, resolve: (version) => ok({ version }), reject: no })),
      gone: (e) => e instanceof Error && e.message === "gone",
      onState: (state) => state === "failed" && failed(),
    }, start);
    return { saver, sent, failed };
  }

  it("debounces 500 ms, sends the last change, one at a time", async () => {
    const { saver, sent } = harness();
    saver.schedule({ model: 1, shown: "/a" });
    await vi.advanceTimersByTimeAsync(300);
    saver.schedule({ model: 2, shown: "/b" });
    await vi.advanceTimersByTimeAsync(499);
    expect(sent).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(sent.map((s) => s.shown)).toEqual(["/b"]);
    saver.schedule({ model: 3, shown: "/c" });
    await vi.advanceTimersByTimeAsync(600);
    expect(sent).toHaveLength(1); // waits for the running save
    sent[0]!.resolve(4);
    await vi.advanceTimersByTimeAsync(0);
    expect(sent.map((s) => s.shown)).toEqual(["/b", "/c"]);
    sent[1]!.resolve(5);
    await vi.advanceTimersByTimeAsync(0);
    expect(saver.version).toBe(5);
    expect(saver.busy).toBe(false);
    vi.useRealTimers();
  });

  it("flushes at once, reports a failure and tries it again until it is stored; a deleted layout is not tried again", async () => {
    const { saver, sent, failed } = harness();
    saver.schedule({ model: 1, shown: "/a" });
    const done = saver.flush();
    expect(sent).toHaveLength(1);
    sent[0]!.reject(new Error("no"));
    await done;
    expect(failed).toHaveBeenCalledOnce();
    expect(saver.unsaved).toEqual({ model: 1, shown: "/a" });
    await vi.advanceTimersByTimeAsync(1000);
    expect(sent.map((s) => s.shown)).toEqual(["/a", "/a"]);
    sent[1]!.resolve(4);
    await vi.advanceTimersByTimeAsync(0);
    expect([saver.unsaved, saver.version, saver.busy]).toEqual([null, 4, false]);

    saver.schedule({ model: 2, shown: "/b" });
    await vi.advanceTimersByTimeAsync(500);
    sent[2]!.reject(new Error("gone"));
    await vi.advanceTimersByTimeAsync(60_000);
    expect(sent).toHaveLength(3);
    expect([saver.unsaved, saver.busy]).toEqual([null, false]);
    vi.useRealTimers();
  });

  it("holds a change while the layout is being deleted: dropped once it is, sent if the deletion fails", async () => {
    for (const deleted of [true, false]) {
      const { saver, sent } = harness();
      saver.schedule({ model: 1, shown: "/a" });
      saver.hold();
      await vi.advanceTimersByTimeAsync(600);
      saver.schedule({ model: 2, shown: "/b" });
      await saver.flush();
      await vi.advanceTimersByTimeAsync(600);
      expect(sent).toHaveLength(0);
      if (deleted) {
        saver.end();
        await saver.release();
        saver.schedule({ model: 3, shown: "/c" });
        await vi.advanceTimersByTimeAsync(600);
        await saver.flush();
        expect(sent).toHaveLength(0);
      } else {
        void saver.release();
        expect(sent.map((s) => s.shown)).toEqual(["/b"]);
      }
    }
    vi.useRealTimers();
  });

  it("takes another page's save only when newer and nothing is pending", async () => {
    const { saver, sent } = harness(3);
    expect(saver.wantsFetch(3)).toBe(false);
    expect(saver.wantsFetch(4)).toBe(true);
    saver.schedule({ model: 1, shown: null });
    expect(saver.wantsFetch(9)).toBe(false);
    expect(saver.take(9)).toBe(false);
    await vi.advanceTimersByTimeAsync(500);
    sent[0]!.resolve(6);
    await vi.advanceTimersByTimeAsync(0);
    expect(saver.take(6)).toBe(false);
    expect(saver.take(7)).toBe(true);
    expect(saver.version).toBe(7);
    vi.useRealTimers();
  });
});

describe("a change kept when the page went away", () => {
  const change: KeptChange = { pageId: "page-a", base: 5, model: { version: 1 }, shown: "/x" };
  it.each([
    ["nothing saved since", { version: 5, savedBy: "page-b" }, true],
    ["its own save that was on its way", { version: 6, savedBy: "page-a" }, true],
    ["another page saved since", { version: 6, savedBy: "page-b" }, false],
    ["another page saved after that page's own save", { version: 7, savedBy: "page-b" }, false],
    ["an older layout than the page knew (a restore from elsewhere)", { version: 4, savedBy: "page-a" }, false],
  ])("%s", (_n, stored, applies) => {
    expect(keptChangeApplies(change, stored)).toBe(applies);
  });

  it("is taken while it applies, and forgotten once it does not or does not read", () => {
    const store = new Map<string, string>();
    const kv = { getItem: (k: string) => store.get(k) ?? null, setItem: (k: string, v: string) => void store.set(k, v), removeItem: (k: string) => void store.delete(k) };
    const key = "quillow:unsaved-layout:L";
    store.set(key, JSON.stringify(change));
    expect(takeKeptChange({ id: "L", version: 5, savedBy: null }, kv)).toEqual(change);
    expect(store.has(key)).toBe(true);
    expect(takeKeptChange({ id: "L", version: 6, savedBy: "page-b" }, kv)).toBeNull();
    expect(store.has(key)).toBe(false);
    for (const bad of ["{", '{"pageId":1}', "null"]) {
      store.set(key, bad);
      expect(takeKeptChange({ id: "L", version: 5, savedBy: null }, kv)).toBeNull();
    }
  });
});

function layout(id: string, over: Partial<Layout> = {}): Layout {
  return {
    createdAt: "2026-06-01T00:00:00.000Z", id, keepOutOfShelf: false, model: EMPTY_MODEL, name: id,
    savedBy: null, shown: null, version: 1, ...over,
  };
}
const withTabs = (...paths: string[]) => ({ version: 1 as const, root: { type: "tabset" as const, id: "m", tabs: paths.map((p) => tab(p)) } });

describe("the layouts list", () => {
  const NOW = Date.parse("2026-06-20T00:00:00.000Z");
  const sessions = new Map([
    [sid(1), session(1, { status: "waiting", lastActivityAt: "2026-06-19T00:00:00.000Z" })],
    [sid(2), session(2, { status: "running", lastActivityAt: "2026-06-10T00:00:00.000Z" })],
    [sid(3), session(3, { unread: true, lastActivityAt: "2026-06-18T00:00:00.000Z" })],
    [sid(4), session(4, { lastActivityAt: "2026-06-08T00:00:00.000Z", folder: "" })],
    [sid(5), session(5, { lastActivityAt: "2026-06-19T12:00:00.000Z" })],
  ]);
  const ls = [
    layout("idle-old", { model: withTabs(`/sessions/${sid(4)}`) }),
    layout("unread", { model: withTabs(`/sessions/${sid(3)}`) }),
    layout("running", { model: withTabs(`/sessions/${sid(2)}`) }),
    layout("waiting", { model: withTabs(`/sessions/${sid(1)}`, A1) }),
    layout("fresh", { model: withTabs(`/sessions/${sid(5)}`) }),
    layout("kept", { model: withTabs(`/sessions/${sid(4)}`), keepOutOfShelf: true }),
    layout("status-entry", { model: withTabs(`/sessions/${sid(4)}`) }),
  ];
  const activity = [{ kind: "session.status" as const, at: "2026-06-19T06:00:00.000Z", id: "e", sessionId: sid(4), status: "idle" as const }];
  // Only "status-entry" is given the status entry of session 4, which makes it active while "idle-old" is not.
  const summaries = new Map(ls.map((l) => [l.id, summarize(l, normalize(l.model), sessions, l.id === "status-entry" ? activity : [])]));

  it("sums what a layout holds", () => {
    expect(summaries.get("waiting")).toMatchObject({ waiting: 1, running: 0, unread: false, activityAt: "2026-06-19T00:00:00.000Z", folder: "/work/a" });
    expect(summaries.get("status-entry")!.activityAt).toBe("2026-06-19T06:00:00.000Z");
    expect(summaries.get("idle-old")!.folder).toBeNull();
  });

  it.each([
    ["idle for 12 days", "idle-old", null, true],
    ["shown", "idle-old", "idle-old", false],
    ["kept out of the Shelf", "kept", null, false],
    ["running, though idle for 10 days", "running", null, false],
    ["fresh", "fresh", null, false],
  ])("Shelf: %s", (_n, id, shown, expected) => {
    expect(shelved(ls.find((l) => l.id === id)!, summaries.get(id)!, shown, NOW)).toBe(expected);
  });

  it("orders waiting, running, unread, the rest; the Shelf by activity", () => {
    expect(order(ls, summaries, null, NOW)).toEqual({
      active: ["waiting", "running", "unread", "fresh", "status-entry", "kept"],
      shelf: ["idle-old"],
    });
  });

  it("keeps a frozen order; new layouts go to the end of their part, gone ones leave", () => {
    const at = { active: ["a", "b", "c"], shelf: ["d"] };
    expect(frozen(at, { active: ["new", "c", "a"], shelf: ["d", "b", "old-new"] })).toEqual({
      active: ["a", "b", "c", "new"],
      shelf: ["d", "old-new"],
    });
    expect(frozen(at, { active: ["c"], shelf: [] })).toEqual({ active: ["c"], shelf: [] });
  });

  it.each([
    [[], "Layout 2"],
    [["Layout 2", "Layout 4"], "Layout 3"],
    [["Layout 1", "Layout 2", "Layout 3"], "Layout 4"],
  ])("new layout name after %j", (names, expected) => expect(newLayoutName(names)).toBe(expected));

  it("keeps recent layouts per scope and picks the shown one", () => {
    const store = new Map<string, string>();
    const kv = { getItem: (k: string) => store.get(k) ?? null, setItem: (k: string, v: string) => void store.set(k, v), removeItem: (k: string) => void store.delete(k) };
    pushRecent(kv, "s", "a", null);
    pushRecent(kv, "s", "b", "a");
    pushRecent(kv, "s", "c", "b");
    pushRecent(kv, "other", "z", null);
    expect(recentLayouts(kv, "s")).toEqual(["c", "b", "a"]);
    expect(JSON.parse(store.get("quillow.recent-layouts")!)).toEqual({ state: { recent: { s: ["c", "b", "a"], other: ["z"] } }, version: 0 });
    expect(shownLayout(ls, "kept", ["gone", "fresh"])!.id).toBe("fresh");
    expect(shownLayout(ls, "kept", ["gone"])!.id).toBe("kept");
    expect(shownLayout(ls, null, [])!.id).toBe("idle-old");
    store.set("quillow.recent-layouts", "{broken");
    expect(recentLayouts(kv, "s")).toEqual([]);
    expect(switcherOrder(["x", "y", "z", "w"], "z", ["z", "w", "gone"])).toEqual(["z", "w", "x", "y"]);
  });

  it("finds the layout for an item: shown first, then ancestors nearest first, then others", () => {
    const p = payload({ sessions: [session(1), session(2, { parent: sid(1) }), session(3, { parent: sid(2) })] });
    const byId = new Map(p.sessions.map((s) => [s.id, s]));
    expect(ancestors(sid(3), byId)).toEqual([sid(2), sid(1)]);
    const l1 = layout("l1", { model: withTabs(`/sessions/${sid(1)}`) });
    const l2 = layout("l2", { model: withTabs(`/sessions/${sid(2)}`, `/sessions/${sid(3)}`) });
    const paths = [...ancestors(sid(3), byId), sid(3)].map((x) => `/sessions/${x}`);
    expect(layoutFor([l1, l2], "l1", paths)!.layout.id).toBe("l2");
    expect(layoutFor([l1, l2], "l2", paths)).toEqual({ layout: l2, path: `/sessions/${sid(3)}` });
    expect(layoutFor([l1, l2], "l1", [A1])).toBeNull();
  });
});
