import { describe, expect, it } from "vitest";
import { artifact, payload, session, sid } from "../testing/payload";
import {
  CardOpenings, cardTarget, changeSignature, elementsToSave, isMoveOf, KEEP_DELETED_MS, PreviewCache, movesInPlace, newestById, previewElement, newCards, pastedTargets, placeCards, previewKey, previewParts, publishedBy, remoteChanges, selectedCard,
  unsavedElements,
  type SceneElement,
} from "./model";

const ART = "https://claude.ai/artifact/chart";
const p = payload({ sessions: [session(1, { title: "Parser" })], artifacts: [artifact("chart", [])] });
const el = (id: string, over: Partial<SceneElement> = {}): SceneElement => ({ id, type: "rectangle", version: 1, x: 10, y: 20, width: 280, height: 112, ...over });
const link = (id: string) => `http://127.0.0.1:4317/open/${id}`;

describe("board rules", () => {
  it.each([
    ["a session card", el("a", { type: "embeddable", link: link(sid(1)) }), { kind: "session", id: sid(1) }],
    ["an artifact card", el("b", { type: "embeddable", link: ART }), { kind: "artifact", url: ART }],
    ["an embed of another page", el("c", { type: "embeddable", link: "https://example.com/x" }), null],
    ["a link on a plain shape", el("d", { link: link(sid(1)) }), null],
  ])("%s", (_n, element, target) => {
    expect(cardTarget(element)).toEqual(target);
  });

  describe("card openings", () => {
    const card = (id: string, x: number) => ({ id, x, y: 0, width: 280, height: 112 });
    const A = card("a", 0);
    const B = card("b", 400);
    const onA = { x: 140, y: 56 };
    const onB = { x: 540, y: 56 };
    type Step = readonly ["click", number, { x: number; y: number }] | readonly ["activate", typeof A] | readonly ["follow", string];
    it.each<[string, Step[], boolean[]]>([
      ["a double click opens its card once", [["click", 1, onA], ["activate", A], ["click", 2, onA], ["activate", A]], [true, false]],
      ["both activations may come after both clicks", [["click", 1, onA], ["click", 2, onA], ["activate", A], ["activate", A]], [true, false]],
      ["the editor reporting one activation again", [["click", 1, onA], ["activate", A], ["activate", A]], [true, false]],
      ["a later single click opens the card again", [["click", 1, onA], ["activate", A], ["click", 1, onA], ["activate", A]], [true, true]],
      ["a second double click opens it again", [["click", 1, onA], ["click", 2, onA], ["activate", A], ["activate", A], ["click", 1, onA], ["click", 2, onA], ["activate", A]], [true, false, true]],
      ["a triple click opens its card once", [["click", 1, onA], ["activate", A], ["click", 2, onA], ["activate", A], ["click", 3, onA], ["activate", A]], [true, false, false]],
      ["a click on another card activating the first opens nothing", [["click", 1, onA], ["click", 2, onA], ["activate", A], ["click", 1, onB], ["activate", A], ["activate", B]], [true, false, true]],
      ["an activation before any click opens nothing", [["activate", A]], [false]],
      ["following a link and activating the card in one double click", [["click", 1, onA], ["follow", "a"], ["click", 2, onA], ["activate", A]], [true, false]],
    ])("%s", (_n, steps, opened) => {
      const openings = new CardOpenings();
      const got: boolean[] = [];
      for (const step of steps) {
        if (step[0] === "click") openings.click(step[1], step[2]);
        else if (step[0] === "activate") got.push(openings.activated(step[1]));
        else got.push(openings.followed(step[1]));
      }
      expect(got).toEqual(opened);
    });
  });

  it("replaces cards by labelled stand-ins in the preview and drops deleted elements", () => {
    const parts = previewParts(
      [
        el("shape"),
        el("card", { type: "embeddable", link: link(sid(1)), x: 5, y: 6, width: 300, height: 120 }),
        el("gone", { type: "embeddable", link: link(sid(7)) }),
        el("art", { type: "embeddable", link: ART }),
        el("deleted", { isDeleted: true }),
      ],
      p,
    );
    expect(parts.map((x) => (x.kind === "card" ? x.label : x.element.id))).toEqual(["shape", "Parser", "Not in the list", "chart"]);
    expect(parts[1]).toEqual({ kind: "card", x: 5, y: 6, width: 300, height: 120, label: "Parser" });
    // The cache key follows the titles, the version and the scheme.
    const renamed = previewParts([el("card", { type: "embeddable", link: link(sid(1)) })], payload({ sessions: [session(1, { title: "Lexer" })] }));
    expect(previewKey("b", 3, false, parts)).not.toBe(previewKey("b", 3, false, renamed));
    expect(previewKey("b", 3, false, parts)).not.toBe(previewKey("b", 3, true, parts));
    expect(previewKey("b", 3, false, parts)).not.toBe(previewKey("b", 4, false, parts));
  });

  describe("freehand strokes in a preview", () => {
    // A board 3,200 wide: a preview pixel is 10 of its units, so a stroke may
    // stray 5 units.
    const SIZE = 3_200;
    const stroke = (points: number[][], extra: Record<string, unknown> = {}) => el("stroke", { type: "freedraw", points, ...extra });
    const straight = Array.from({ length: 400 }, (_, i) => [i, 0]);
    const circle = Array.from({ length: 361 }, (_, i) => [500 * Math.cos((i * Math.PI) / 180), 500 * Math.sin((i * Math.PI) / 180)]);
    const distance = (p: number[], line: number[][]) =>
      Math.min(...line.slice(1).map((b, i) => {
        const a = line[i]!;
        const [dx, dy] = [b[0]! - a[0]!, b[1]! - a[1]!];
        const t = Math.max(0, Math.min(1, ((p[0]! - a[0]!) * dx + (p[1]! - a[1]!) * dy) / (dx * dx + dy * dy || 1)));
        return Math.hypot(p[0]! - a[0]! - t * dx, p[1]! - a[1]! - t * dy);
      }));

    it("keeps a straight stroke's ends only, with the pressures it was drawn with", () => {
      const got = previewElement(stroke(straight, { simulatePressure: false, pressures: straight.map(([x]) => x! / 400) }), SIZE);
      expect(got["points"]).toEqual([[0, 0], [399, 0]]);
      expect(got["pressures"]).toEqual([0, 399 / 400]);
    });

    it("gives a stroke drawn without pressure the pressures the editor makes up for all its points", () => {
      // Points 4 apart on a stroke of width 2 (size 8.5): the editor's made-up
      // pressure settles at 1 − 4 / 8.5.
      const spaced = Array.from({ length: 400 }, (_, i) => [4 * i, 0]);
      const got = previewElement(stroke(spaced, { strokeWidth: 2, simulatePressure: true, pressures: [] }), SIZE);
      expect(got["points"]).toEqual([[0, 0], [1_596, 0]]);
      expect(got["simulatePressure"]).toBe(false);
      const [first, last] = got["pressures"] as number[];
      expect(first).toBeGreaterThan(0);
      expect(last).toBeCloseTo(1 - 4 / 8.5, 3);
    });

    it("keeps a round stroke within half a preview pixel, with far fewer points", () => {
      const kept = previewElement(stroke(circle), SIZE)["points"] as number[][];
      expect(kept.length).toBeLessThan(circle.length / 4);
      expect(kept[0]).toEqual(circle[0]);
      expect(kept.at(-1)).toEqual(circle.at(-1));
      expect(Math.max(...circle.map((p) => distance(p, kept)))).toBeLessThanOrEqual(5);
    });

    it.each([
      ["a line", el("line", { type: "line", points: straight })],
      ["a stroke of two points", stroke([[0, 0], [1, 1]])],
      ["a stroke with a point that is not one", stroke([[0, 0], [1, 1], ["x", 2] as unknown as number[], [3, 3]])],
    ])("leaves %s as it is", (_n, e) => {
      expect(previewElement(e, SIZE)).toBe(e);
    });

    it("measures the board from its live elements", () => {
      const parts = previewParts([el("far", { x: 3_000, y: 0, width: 200, height: 10 }), el("gone", { x: 90_000, isDeleted: true }), stroke(circle, { x: 0, y: 0 })], p);
      const kept = parts.flatMap((x) => (x.kind === "element" && x.element.id === "stroke" ? [x.element["points"] as number[][]] : []))[0]!;
      expect(kept).toEqual(previewElement(stroke(circle), SIZE)["points"]);
    });
  });

  it("keeps deleted elements in a save only while recently updated", () => {
    const now = 10 * KEEP_DELETED_MS;
    const saved = elementsToSave(
      [el("live"), el("fresh", { isDeleted: true, updated: now - KEEP_DELETED_MS }), el("old", { isDeleted: true, updated: now - KEEP_DELETED_MS - 1 }), el("unknown", { isDeleted: true })],
      now,
    );
    expect(saved.map((e) => e.id)).toEqual(["live", "fresh"]);
  });

  it("counts a change by versions, background, grid and files only", () => {
    const base = changeSignature([el("a")], { viewBackgroundColor: "#fff", gridModeEnabled: false, zoom: 1 }, 0);
    expect(changeSignature([el("a")], { viewBackgroundColor: "#fff", gridModeEnabled: false, zoom: 2 }, 0)).toBe(base);
    expect(changeSignature([el("a", { version: 2 })], { viewBackgroundColor: "#fff", gridModeEnabled: false }, 0)).not.toBe(base);
    expect(changeSignature([el("a")], { viewBackgroundColor: "#000", gridModeEnabled: false }, 0)).not.toBe(base);
    expect(changeSignature([el("a")], { viewBackgroundColor: "#fff", gridModeEnabled: true }, 0)).not.toBe(base);
    expect(changeSignature([el("a")], { viewBackgroundColor: "#fff", gridModeEnabled: false }, 1)).not.toBe(base);
  });

  it("places new cards side by side, the first centred on the point", () => {
    expect(placeCards(2, { x: 1000, y: 500 })).toEqual([
      { x: 860, y: 444 },
      { x: 1160, y: 444 },
    ]);
  });

  it("makes cards of items, linked to them, side by side around the point", () => {
    expect(newCards([{ kind: "session", id: sid(1) }, { kind: "artifact", url: ART }], { x: 0, y: 0 })).toEqual([
      { link: link(sid(1)), x: -140, y: -56, width: 280, height: 112 },
      { link: ART, x: 160, y: -56, width: 280, height: 112 },
    ]);
  });
});

describe("pasted item links", () => {
  const S = { kind: "session", id: sid(1) };
  const A = { kind: "artifact", url: ART };
  it.each([
    ["a bare session link", link(sid(1)), [S]],
    ["a Markdown link as a drag or copy gives it", `[Fix [the] parser](${link(sid(1))})`, [S]],
    ["links among prose, each once, in order", `see ${ART}, then ${link(sid(1))}\nand ${ART}.`, [A, S]],
    ["a percent-encoded session id", link(sid(1)).replace("local_", "local%5F"), [S]],
    ["an artifact URL that goes on is not an artifact", `${ART}/more ${ART}?x=1 ${ART}.html`, []],
    ["a session link with a bad id, and other links", `${link("local_x")} https://example.com/open/${sid(1)} http://127.0.0.1:9999/open/${sid(1)}`, []],
    ["text without links", "just words", []],
  ])("%s", (_n, text, expected) => {
    expect(pastedTargets(text)).toEqual(expected);
  });
});

describe("the selected card", () => {
  const elements = [
    el("card", { type: "embeddable", link: link(sid(1)) }),
    el("card2", { type: "embeddable", link: ART }),
    el("shape"),
    el("gone", { type: "embeddable", link: ART, isDeleted: true }),
  ];
  it.each([
    ["one card", { card: true }, { kind: "session", id: sid(1) }],
    ["one card, unselected ids left over", { card2: true, card: false }, { kind: "artifact", url: ART }],
    ["a shape", { shape: true }, null],
    ["two cards", { card: true, card2: true }, null],
    ["a deleted card", { gone: true }, null],
    ["nothing", {}, null],
  ])("%s", (_n, selected, expected) => {
    expect(selectedCard(elements, selected)).toEqual(expected);
  });

  it.each([
    ["the newest version's session", [{ at: "2026-06-02T00:00:00Z", sessionId: sid(2), version: 2 }, { at: "2026-06-01T00:00:00Z", sessionId: sid(1), version: 1 }], sid(2)],
    ["by time, not by order", [{ at: "2026-06-01T00:00:00Z", sessionId: sid(1), version: 1 }, { at: "2026-06-03T00:00:00Z", sessionId: sid(3), version: null }], sid(3)],
    ["unknown when the newest has none", [{ at: "2026-06-01T00:00:00Z", sessionId: sid(1), version: 1 }, { at: "2026-06-02T00:00:00Z", sessionId: null, version: 2 }], null],
    ["unknown without versions", [], null],
  ])("publisher: %s", (_n, versions, expected) => {
    expect(publishedBy({ versions })).toBe(expected);
  });
});

describe("another page's elements before they are merged", () => {
  const local = [el("a", { versionNonce: 1 }), el("b", { versionNonce: 2 }), el("only-here", { versionNonce: 3 })];
  const copy = (e: SceneElement, over: Partial<SceneElement> = {}) => ({ ...e, ...over });
  it.each([
    ["the same elements, copies of the open ones", [copy(local[0]!), copy(local[1]!)], null],
    ["the same, without an element only the open scene has", [copy(local[1]!)], null],
    ["one element at a newer version", [copy(local[0]!), copy(local[1]!, { version: 2, x: 50 })], ["local", "remote"]],
    ["one element at another nonce only", [copy(local[0]!, { versionNonce: 9 }), copy(local[1]!)], ["remote", "local"]],
    ["an element the open scene does not have", [copy(local[0]!), el("new")], ["local", "remote"]],
  ] as [string, SceneElement[], string[] | null][])("%s", (_n, remote, expected) => {
    const out = remoteChanges(local, remote);
    // An unchanged element is the open scene's own object.
    expect(out?.map((e) => (local.includes(e) ? "local" : remote.includes(e) ? "remote" : "?")) ?? null).toEqual(expected);
  });
});

describe("elements another page only moved", () => {
  const shape = () => el("a", { versionNonce: 1, updated: 1, groupIds: ["g"], points: [[0, 0], [5, 5]], strokeColor: "#000" });
  const moved = { x: 40, y: 50, version: 2, versionNonce: 7, updated: 9 };
  it.each([
    ["moved, with its version", moved, true],
    ["moved, with equal copies of its lists", { ...moved, groupIds: ["g"], points: [[0, 0], [5, 5]] }, true],
    ["moved and recoloured", { ...moved, strokeColor: "#f00" }, false],
    ["moved and resized", { ...moved, width: 1 }, false],
    ["moved and its points changed", { ...moved, points: [[0, 0], [5, 6]] }, false],
    ["moved with a member the element lacks", { ...moved, link: "x" } as Partial<SceneElement>, false],
    ["moved to a place that is not a number", { ...moved, x: "40" as unknown as number }, false],
  ] as [string, Partial<SceneElement>, boolean][])("%s", (_n, over, expected) => {
    expect(isMoveOf(shape(), { ...shape(), ...over })).toBe(expected);
  });

  it("gives a moved element as the open scene's object, moved in place, and the rest as reconciled", () => {
    const local = [shape(), el("b", { versionNonce: 2 }), el("c", { versionNonce: 3 })];
    const [a, b, c] = local as [SceneElement, SceneElement, SceneElement];
    const movedA = { ...a, ...moved };
    const recoloured = { ...b, version: 2, strokeColor: "#f00" };
    const added = el("d");
    const out = movesInPlace([recoloured, movedA, c, added], local);
    expect(out[0]).toBe(recoloured);
    expect(out[1]).toBe(a);
    expect(a).toEqual(movedA);
    expect(out[2]).toBe(c);
    expect(out[3]).toBe(added);
    expect(b.version).toBe(1);
  });
});

describe("preview cache", () => {
  it.each([
    ["the preview made under the key", [["b1", "k1", "one"]], "b1", "k1", "one", 1],
    ["another key of the board", [["b1", "k1", "one"]], "b1", "k2", undefined, 1],
    ["a newer version replaces the board's older one", [["b1", "k1", "one"], ["b1", "k2", "two"]], "b1", "k1", undefined, 1],
    ["the newer one is kept", [["b1", "k1", "one"], ["b1", "k2", "two"]], "b1", "k2", "two", 1],
    ["boards keep their own", [["b1", "k1", "one"], ["b2", "k1", "other"]], "b1", "k1", "one", 2],
  ] as [string, [string, string, string][], string, string, string | undefined, number][])("%s", (_name, made, board, key, svg, size) => {
    const cache = new PreviewCache();
    for (const [b, k, s] of made) cache.set(b, k, s);
    expect(cache.get(board, key)).toBe(svg);
    expect(cache.size).toBe(size);
  });

  it("holds one preview per board however many versions were drawn", () => {
    const cache = new PreviewCache();
    for (let version = 1; version <= 100; version++) cache.set("b1", `b1:${version}`, `svg ${version}`);
    expect(cache.size).toBe(1);
    expect(cache.get("b1", "b1:100")).toBe("svg 100");
  });
});

describe("what the server lacks of a scene", () => {
  const now = 10 * KEEP_DELETED_MS;
  const stored = new Map([["a", "3/30"], ["b", "1/10"], ["gone", "2/20"]]);
  it.each([
    ["the same version and nonce", el("a", { version: 3, versionNonce: 30 }), false],
    ["a newer version", el("a", { version: 4, versionNonce: 31 }), true],
    ["the same version with another nonce (drawn elsewhere at once)", el("b", { version: 1, versionNonce: 11 }), true],
    ["an element the server never had", el("new", { version: 1, versionNonce: 5 }), true],
    ["an element deleted just now", el("gone", { version: 3, versionNonce: 21, isDeleted: true, updated: now - 1000 }), true],
    ["an element deleted long ago, which no save sends", el("old", { version: 9, versionNonce: 1, isDeleted: true, updated: now - KEEP_DELETED_MS - 1 }), false],
  ])("%s", (_n, element, lacking) => {
    expect(unsavedElements([element], stored, now).length > 0).toBe(lacking);
  });

  it("keeps, per id, the element the reconciliation would take", () => {
    const kept = newestById([
      el("a", { version: 2, versionNonce: 9 }),
      el("a", { version: 3, versionNonce: 50 }),
      el("b", { version: 4, versionNonce: 7 }),
      el("b", { version: 4, versionNonce: 3 }),
      el("a", { version: 1, versionNonce: 1 }),
    ]);
    expect(kept.map((e) => [e.id, e.version, e.versionNonce])).toEqual([["a", 3, 50], ["b", 4, 3]]);
  });
});
