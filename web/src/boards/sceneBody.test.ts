import { describe, expect, it } from "vitest";
import type { SceneElement } from "./model";
import { SAVE_SLICE, SceneChangeTracker, SceneWriter } from "./sceneBody";

const el = (id: string, over: Partial<SceneElement> = {}): SceneElement => ({ id, type: "rectangle", version: 1, versionNonce: 1, x: 10, y: 20, ...over });
const elements = (n: number) => Array.from({ length: n }, (_, i) => el(`e${i}`, { versionNonce: i, text: `"quoted" ${i} ✓\n` }));
type TestScene = { elements: SceneElement[]; appState: Record<string, unknown> };

/** The text a save sends: the whole scene written out at once, members in
 * this order. */
const plain = (clientId: string, scene: TestScene) => JSON.stringify({ clientId, scene: { appState: scene.appState, elements: scene.elements } });

/** Saves the scene through both halves, as the page and the worker do. */
function saver() {
  const tracker = new SceneChangeTracker();
  const writer = new SceneWriter();
  let yields = 0;
  let written = 0;
  return {
    async save(scene: TestScene) {
      const changes = await tracker.changes(scene, async () => void yields++);
      written = changes.changed.length;
      // The changes cross to the worker as a structured clone.
      return writer.body("c1", structuredClone(changes));
    },
    get yields() {
      return yields;
    },
    get written() {
      return written;
    },
  };
}

describe("a scene save's body", () => {
  it.each([0, 1, SAVE_SLICE, SAVE_SLICE + 1, 3 * SAVE_SLICE - 1])("with %i elements is the whole scene, the page writing between yields", async (n) => {
    const scene = { elements: elements(n), appState: { viewBackgroundColor: "#fff", gridSize: 20 } };
    const s = saver();
    expect(await s.save(scene)).toBe(plain("c1", scene));
    expect(s.yields).toBe(Math.max(0, Math.ceil(n / SAVE_SLICE) - 1));
  });

  // Each step edits the scene as the editor may between two saves; every
  // save must read as the whole scene, and only the changed elements are
  // written out again.
  const steps: [string, (s: TestScene) => void, number][] = [
    ["nothing changed", () => {}, 0],
    ["an element changed in place, its version moved on", (s) => Object.assign(s.elements[0]!, { x: 99, version: 2 }), 1],
    ["an element changed in place, only its nonce moved on", (s) => Object.assign(s.elements[1]!, { y: 77, versionNonce: 12345 }), 1],
    ["an element replaced by a new object at the same version", (s) => void (s.elements[2] = { ...s.elements[2]!, width: 5 }), 1],
    ["an element added", (s) => void s.elements.push(el("new", { x: 1 })), 1],
    ["an element dropped and the order changed", (s) => void (s.elements = [s.elements[3]!, ...s.elements.slice(5), s.elements[4]!]), 0],
    ["an old object of an id back in place of the newer one", (s) => void (s.elements[0] = { ...s.elements[0]!, x: 5, version: 3 }), 1],
    ["the settings changed", (s) => void (s.appState = { viewBackgroundColor: "#000" }), 0],
  ];
  it("after each edit is the whole scene, with only what changed written again", async () => {
    const scene: TestScene = { elements: elements(2 * SAVE_SLICE), appState: {} };
    const s = saver();
    await s.save(scene);
    for (const [what, edit, written] of steps) {
      edit(scene);
      expect(await s.save(scene), what).toBe(plain("c1", scene));
      expect(s.written, what).toBe(written);
    }
  });

  it("writes out every element again once the writer was lost", async () => {
    const scene: TestScene = { elements: elements(3), appState: {} };
    const tracker = new SceneChangeTracker();
    await tracker.changes(scene);
    tracker.reset();
    expect(new SceneWriter().body("c1", await tracker.changes(scene))).toBe(plain("c1", scene));
    // A writer asked for an element it never held refuses instead of
    // leaving the element out.
    expect(() => new SceneWriter().body("c1", { order: ["e0"], changed: [], appState: {} })).toThrow();
  });
});
