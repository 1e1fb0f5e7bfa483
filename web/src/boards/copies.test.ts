import { describe, expect, it } from "vitest";
import type { BoardFile } from "../contract/records";
import {
  boardGone, copiesOf, copyKey, CopyWriter, forgetCopy, imagesKeyOf, readCopy, restoreCopies, stillApplying, sweepCopies, withImagesAtHand, withJournal, type BoardCopy,
  type Journal, type ListedStore,
} from "./copies";
import type { SceneElement } from "./model";

/** Local storage in memory, refusing what would take it over `quota`
 * characters, as a browser's does. */
function storage(quota = Infinity): ListedStore & { map: Map<string, string>; quota: number; used(): number } {
  const map = new Map<string, string>();
  const store = {
    map,
    quota,
    used: () => [...map].reduce((n, [k, v]) => n + k.length + v.length, 0),
    get length() {
      return map.size;
    },
    key: (i: number) => [...map.keys()][i] ?? null,
    getItem: (k: string) => map.get(k) ?? null,
    setItem: (k: string, v: string) => {
      if (store.used() - (map.has(k) ? k.length + map.get(k)!.length : 0) + k.length + v.length > store.quota) throw new DOMException("full", "QuotaExceededError");
      map.set(k, v);
    },
    removeItem: (k: string) => void map.delete(k),
  };
  return store;
}

const el = (id: string, version: number, over: Partial<SceneElement> = {}): SceneElement => ({ id, type: "rectangle", version, versionNonce: version * 10, ...over });
const key = (e: SceneElement) => `${e.version}/${e.versionNonce}`;
const image = (id: string, size = 10): BoardFile => ({ id, created: 1, mimeType: "image/png", dataURL: `data:image/png;base64,${"A".repeat(size)}` });
const B = "b0b0b0b0-0000-4000-8000-000000000001";

describe("which elements of a kept copy still apply", () => {
  // The copy was written with the server at version 7, holding X at 3 and no
  // N; X moved to 13 and N drawn since. A save of the page carried X at 5 on
  // its way.
  const copy: BoardCopy = {
    elements: [el("X", 13), el("N", 2)],
    files: [],
    server: { version: 7, stored: { X: key(el("X", 3)), N: null }, sending: { X: key(el("X", 5)) } },
    scope: "a/o",
    at: 1,
  };
  const held = (entries: [string, SceneElement][]) => new Map(entries.map(([id, e]) => [id, key(e)]));
  it.each([
    ["the server unchanged since", 7, held([["X", el("X", 3)]]), ["X", "N"]],
    ["another page drew elsewhere", 8, held([["X", el("X", 3)], ["O", el("O", 1)]]), ["X", "N"]],
    ["the page's own save on its way was stored", 8, held([["X", el("X", 5)], ["N", el("N", 1)]]), ["X"]],
    ["another page moved X", 8, held([["X", el("X", 4)]]), ["N"]],
    ["another page deleted X", 8, held([["X", el("X", 4, { isDeleted: true })]]), ["N"]],
    ["X deleted so long ago that the server dropped it", 9, held([]), ["N"]],
    ["another save holds N, which the copy says the server lacked", 8, held([["X", el("X", 3)], ["N", el("N", 1)]]), ["X"]],
  ])("%s", (_name, version, server, taken) => {
    expect(stillApplying(copy, server, version).map((e) => e.id)).toEqual(taken);
  });

  it("takes from a copy that records nothing of the server only the elements the server lacks", () => {
    const old = readCopy(JSON.stringify({ elements: [el("X", 13), el("N", 2)], files: [image("f")] }), null)!;
    expect(old.server).toBeNull();
    expect(old.files.map((f) => f.id)).toEqual(["f"]);
    expect(stillApplying(old, new Map([["X", "3/30"]]), 7).map((e) => e.id)).toEqual(["N"]);
  });
});

describe("reading a copy", () => {
  it.each([
    ["not JSON", "{", null],
    ["not an object", "[1]", null],
    ["an element without a type", JSON.stringify({ elements: [{ id: "x" }], files: [] }), null],
    ["an image that is not one", JSON.stringify({ elements: [], files: [{ id: "f" }] }), null],
    ["a server record of another shape", JSON.stringify({ elements: [el("X", 1)], files: [], server: { version: "7" } }), ["X"]],
  ])("%s", (_name, raw, ids) => {
    const copy = readCopy(raw, null);
    expect(copy === null ? null : copy.elements.map((e) => e.id)).toEqual(ids);
    if (copy !== null) expect(copy.server).toBeNull();
  });

  it("leaves out images that cannot be read, and removes copies that cannot", () => {
    const store = storage();
    store.setItem(copyKey(B, "p1"), JSON.stringify({ elements: [el("X", 1)], files: [] }));
    store.setItem(imagesKeyOf(copyKey(B, "p1")), "{not json");
    store.setItem(copyKey(B, "p2"), "{not json");
    store.setItem(imagesKeyOf(copyKey(B, "p2")), JSON.stringify({ files: [image("f")] }));
    store.setItem(copyKey(B, "mine"), JSON.stringify({ elements: [], files: [] }));
    const found = copiesOf(B, "mine", store);
    expect(found.map((f) => [f.key, f.copy.files.length])).toEqual([[copyKey(B, "p1"), 0]]);
    expect([...store.map.keys()].sort()).toEqual([copyKey(B, "mine"), copyKey(B, "p1"), imagesKeyOf(copyKey(B, "p1"))].sort());
  });

  it("leaves out images whose files are not at hand", () => {
    const elements = [el("shape", 1), el("img", 1, { type: "image", fileId: "f1" }), el("kept", 1, { type: "image", fileId: "f2" }), el("empty", 1, { type: "image", fileId: null })];
    expect(withImagesAtHand(elements, new Set(["f2"])).map((e) => e.id)).toEqual(["shape", "kept", "empty"]);
  });
});

describe("writing a copy", () => {
  const server = { version: 1, stored: {}, sending: {} };
  const copy = (elements: SceneElement[]) => ({ elements, server, scope: "a/o", at: 1 });
  const K = copyKey(B, "p");

  it("writes the images apart, only when they change", () => {
    const store = storage();
    const writes: string[] = [];
    const w = new CopyWriter(K, { ...store, setItem: (k, v) => (writes.push(k), store.setItem(k, v)) });
    expect(w.write(copy([el("X", 1)]), [image("f")])).toBe(true);
    expect(w.write(copy([el("X", 2)]), [image("f")])).toBe(true);
    expect(writes).toEqual([K, imagesKeyOf(K), K]);
    expect(readCopy(store.getItem(K), store.getItem(imagesKeyOf(K)))!.files.map((f) => f.id)).toEqual(["f"]);
    expect(w.write(copy([el("X", 3)]), [])).toBe(true);
    expect(store.getItem(imagesKeyOf(K))).toBeNull();
    w.forget();
    expect(store.map.size).toBe(0);
  });

  it("keeps the shapes without the images when the images do not fit, and tells", () => {
    const store = storage(2_000);
    const w = new CopyWriter(K, store);
    expect(w.write(copy([el("X", 1)]), [image("big", 5_000)])).toBe(false);
    expect(readCopy(store.getItem(K), store.getItem(imagesKeyOf(K)))!.elements.map((e) => e.id)).toEqual(["X"]);
    expect(store.getItem(imagesKeyOf(K))).toBeNull();
    // The same images are not tried again; smaller ones are.
    expect(w.write(copy([el("X", 2)]), [image("big", 5_000)])).toBe(false);
    expect(w.write(copy([el("X", 3)]), [image("small")])).toBe(true);
  });

  it("records every write in the journal, whatever local storage answers", () => {
    const store = storage(0);
    const journaled = new Map<string, string>();
    const writes: string[] = [];
    const journal: Journal = { put: (k, v) => (writes.push(k), journaled.set(k, v)), remove: (k) => (writes.push(`-${k}`), journaled.delete(k)) };
    const w = new CopyWriter(K, store, journal);
    expect(w.write(copy([el("X", 1)]), [image("f")])).toBe(false);
    expect(w.write(copy([el("X", 2), el("Y", 1)]), [image("f")])).toBe(false);
    expect(store.map.size).toBe(0);
    // The images go to the journal only when they change.
    expect(writes).toEqual([K, imagesKeyOf(K), K]);
    const read = readCopy(journaled.get(K)!, journaled.get(imagesKeyOf(K))!)!;
    expect([read.elements.map((e) => e.id), read.files.map((f) => f.id)]).toEqual([["X", "Y"], ["f"]]);
    w.write(copy([el("X", 3)]), []);
    expect([...journaled.keys()]).toEqual([K]);
  });

  it("makes room for the shapes with the page's own images", () => {
    const store = storage(1_000);
    const w = new CopyWriter(K, store);
    expect(w.write(copy([el("X", 1)]), [image("f", 500)])).toBe(true);
    const many = Array.from({ length: 8 }, (_, i) => el(`S${i}`, 1));
    expect(w.write(copy(many), [image("f", 500)])).toBe(false);
    expect(readCopy(store.getItem(K), store.getItem(imagesKeyOf(K)))!.elements).toHaveLength(8);
  });
});

describe("removing copies", () => {
  const write = (store: ListedStore, board: string, page: string, over: Record<string, unknown>) => {
    store.setItem(copyKey(board, page), JSON.stringify({ elements: [el("X", 1)], files: [], ...over }));
    store.setItem(imagesKeyOf(copyKey(board, page)), JSON.stringify({ files: [image("f")] }));
  };
  const OTHER = "b0b0b0b0-0000-4000-8000-000000000002";

  it("removes a copy only while it holds what was taken up", () => {
    const store = storage();
    write(store, B, "p", { at: 1 });
    const taken = { key: copyKey(B, "p"), raw: store.getItem(copyKey(B, "p"))!, imagesRaw: store.getItem(imagesKeyOf(copyKey(B, "p"))) };
    write(store, B, "p", { at: 2 });
    forgetCopy(taken, store);
    expect(store.map.size).toBe(2);
    forgetCopy({ ...taken, raw: store.getItem(copyKey(B, "p"))! }, store);
    expect(store.map.size).toBe(0);
  });

  it("removes every copy of a board gone", () => {
    const store = storage();
    write(store, B, "p1", {});
    write(store, B, "p2", {});
    write(store, OTHER, "p1", {});
    boardGone(B, store);
    expect([...store.map.keys()].every((k) => k.includes(OTHER))).toBe(true);
  });

  it.each<[string, { scope?: string; at: number; board?: string }, boolean]>([
    ["a board of the scope missing from its list", { scope: "a/o", at: 5 }, false],
    ["a board of the scope in its list", { scope: "a/o", at: 5, board: OTHER }, true],
    ["a copy written after the list was asked for", { scope: "a/o", at: 20 }, true],
    ["a board of another scope", { scope: "a/other", at: 5 }, true],
    ["a copy that records no scope", { at: 5 }, true],
  ])("sweeping: %s", (_name, { board = B, ...over }, stays) => {
    const store = storage();
    write(store, board, "p", over);
    store.setItem(copyKey(OTHER, "broken"), "{");
    store.setItem(imagesKeyOf(copyKey(OTHER, "orphan")), JSON.stringify({ files: [] }));
    sweepCopies({ scope: "a/o", boards: new Set([OTHER]), askedAt: 10 }, store);
    expect([...store.map.keys()].sort()).toEqual(stays ? [copyKey(board, "p"), imagesKeyOf(copyKey(board, "p"))].sort() : []);
  });
});

describe("restoring copies from the journal", () => {
  const K = copyKey(B, "p");
  const I = imagesKeyOf(K);
  const shapes = (at: number | undefined, id = "X") => JSON.stringify({ elements: [el(id, 1)], files: [], ...(at === undefined ? {} : { at }) });
  const images = JSON.stringify({ files: [image("f", 400)] });
  const older = JSON.stringify({ files: [image("old")] });
  it.each<[string, string | null, string | null, [string, string][], string | null, string | null]>([
    ["local storage lost the copy", null, null, [[K, shapes(5)], [I, images]], shapes(5), images],
    ["local storage holds an older copy", shapes(3, "old"), images, [[K, shapes(5)]], shapes(5), null],
    ["local storage holds a newer copy", shapes(7, "new"), null, [[K, shapes(5)], [I, images]], shapes(7, "new"), null],
    ["local storage holds the same copy", shapes(5), images, [[K, shapes(5)]], shapes(5), images],
    ["local storage holds the same shapes without the images", shapes(5), null, [[K, shapes(5)], [I, images]], shapes(5), images],
    ["the journal's copy tells no time", shapes(3, "old"), null, [[K, shapes(undefined)]], shapes(3, "old"), null],
  ])("%s", (_name, local, localImages, recorded, shapesAfter, imagesAfter) => {
    const store = storage();
    if (local !== null) store.setItem(K, local);
    if (localImages !== null) store.setItem(I, localImages);
    expect(restoreCopies(new Map(recorded), store).size).toBe(0);
    expect([store.getItem(K), store.getItem(I)]).toEqual([shapesAfter, imagesAfter]);
  });

  // Local storage is full: other pages of the origin filled it. What it
  // cannot take back is read from the journal, and removed from both.
  it.each<[string, number, [string, string | null][], [string, string][], string | null, string | null, [string, string | null][]]>([
    ["it lost the copy", 0, [], [[K, shapes(5)], [I, images]], shapes(5), images, []],
    ["it holds an older copy", 0, [[K, shapes(3, "old")], [I, older]], [[K, shapes(5, "longer")], [I, images]], shapes(5, "longer"), images, [[K, shapes(3, "old")], [I, older]]],
    ["it holds an older copy, and room for the shapes only", 100, [[K, shapes(3, "old")], [I, older]], [[K, shapes(5)], [I, images]], shapes(5), images, [[K, shapes(5)], [I, null]]],
    ["it holds the same shapes without the images", 100, [[K, shapes(5)]], [[K, shapes(5)], [I, images]], shapes(5), images, [[K, shapes(5)], [I, null]]],
    ["it holds a newer copy", 0, [[K, shapes(7, "new")]], [[K, shapes(5)], [I, images]], shapes(7, "new"), null, [[K, shapes(7, "new")], [I, null]]],
    ["the journal's images of a copy it no longer holds", 0, [], [[I, images]], null, images, []],
  ])("with local storage full, %s", (_name, room, local, recorded, shapesRead, imagesRead, localAfter) => {
    const filled = storage();
    for (const [k, v] of local) if (v !== null) filled.setItem(k, v);
    filled.quota = filled.used() + room;
    const unrestored = restoreCopies(new Map(recorded), filled);
    const copies = withJournal(filled, unrestored);
    expect([copies.getItem(K), copies.getItem(I)]).toEqual([shapesRead, imagesRead]);
    expect([filled.getItem(K), filled.getItem(I)]).toEqual(localAfter.length === 0 ? [null, null] : localAfter.map(([, v]) => v));
    // What is read from the journal is swept as local storage's own copies
    // are: a copy of a board gone, and images of no copy.
    sweepCopies({ scope: "a/o", boards: new Set(), askedAt: 10 }, copies);
    if (shapesRead === null) expect(copies.getItem(I)).toBeNull();
    forgetCopy({ key: K }, copies);
    expect([copies.length, copies.getItem(K), copies.getItem(I), filled.map.size]).toEqual([0, null, null, 0]);
  });
});

describe("copies read from the journal", () => {
  it("are found, taken up and removed as those in local storage are", () => {
    const local = storage();
    const K = copyKey(B, "gone-page");
    local.setItem(copyKey(B, "open-page"), JSON.stringify({ elements: [el("A", 1)], files: [] }));
    const journaled = new Map<string, string | null>([
      [K, JSON.stringify({ elements: [el("X", 1), el("img", 1, { type: "image", fileId: "f" })], files: [], scope: "a/o", at: 5 })],
      [imagesKeyOf(K), JSON.stringify({ files: [image("f")] })],
    ]);
    const copies = withJournal(local, journaled);
    const found = copiesOf(B, "mine", copies);
    expect(found.map((f) => [f.key, f.copy.elements.map((e) => e.id), f.copy.files.map((i) => i.id)])).toEqual([
      [copyKey(B, "open-page"), ["A"], []],
      [K, ["X", "img"], ["f"]],
    ]);
    // A board still listed keeps its copies.
    sweepCopies({ scope: "a/o", boards: new Set([B]), askedAt: 10 }, copies);
    expect(copies.length).toBe(3);
    forgetCopy(found[1]!, copies);
    expect([copies.length, journaled.size]).toEqual([1, 0]);
  });
});
