import { describe, expect, it } from "vitest";
import { RequestError } from "../lib/request";
import { checkElements } from "./api";
import type { SceneElement } from "./model";

const URL = "/api/boards/b1/scene";
const el = (id: string, over: Partial<SceneElement> = {}): SceneElement => ({ id, type: "rectangle", version: 1, versionNonce: 1, x: 10, ...over });
const held = [el("a"), el("b", { version: 2, versionNonce: 5 })];

describe("checking a scene's elements against what the editor holds", () => {
  it.each([
    ["the same version and nonce: the editor's own object", el("a", { x: 99 }), "own"],
    ["a newer version", el("a", { version: 2 }), "answer"],
    ["another nonce at the same version", el("b", { version: 2, versionNonce: 6 }), "answer"],
    ["a version of another kind", el("a", { version: "1" as unknown as number }), "answer"],
    ["an element the editor lacks", el("c"), "answer"],
  ])("%s", (_n, element, expected) => {
    const [out] = checkElements([element], held, URL);
    const own = held.find((h) => h.id === element.id);
    expect(out === own ? "own" : "answer").toBe(expected);
    if (expected === "answer") expect(out).toEqual(element);
  });

  it("keeps the answer's order", () => {
    const out = checkElements([el("c"), el("b", { version: 2, versionNonce: 5 }), el("a")], held, URL);
    expect(out.map((e) => e.id)).toEqual(["c", "b", "a"]);
    expect(out[1]).toBe(held[1]);
    expect(out[2]).toBe(held[0]);
  });

  it.each([
    ["an element without an id", [el("a"), { type: "rectangle", version: 1 }], "scene.elements.1.id"],
    ["an element without a type, unknown to the editor", [{ id: "c", version: 1 }], "scene.elements.0.type"],
    ["an element without a type, at a version the editor does not hold", [{ id: "a", version: 3, versionNonce: 1 }], "scene.elements.0.type"],
    ["something else than an object", [el("a"), null], "scene.elements.1"],
  ])("refuses %s", (_n, elements, where) => {
    expect(() => checkElements(elements, held, URL)).toThrow(new RequestError(`${URL}: unexpected answer at ${where}`, 200));
  });

  it("checks every element when the editor holds none", () => {
    expect(() => checkElements([el("a"), { id: "b" }], [], URL)).toThrow(/unexpected answer at scene\.elements\.1\.type/);
    const out = checkElements([el("a")], [], URL);
    expect(out[0]).toEqual(el("a"));
  });
});
