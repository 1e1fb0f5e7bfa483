// A scene save's body, written in two halves: the page notes which elements
// changed since the save before and writes out only those, and the writer
// (in the save worker) keeps every element's text and puts the body
// together. The page's main thread, where the editor draws, then never
// builds the whole text of a large board.
import type { Scene } from "../contract/records";
import type { SceneElement } from "./model";

/** Elements written out between two yields of the page's half. */
export const SAVE_SLICE = 100;

/** What the writer needs for one save: the saved elements' ids in order, the
 * texts of those it does not hold yet or that changed, and the settings. */
export interface SceneChanges {
  order: string[];
  changed: [id: string, text: string][];
  appState: Record<string, unknown>;
}

/** The page's half: remembers, per id, which element object at which version
 * and version nonce the writer holds the text of. The editor moves both on
 * with every change of an element, and a changed element may also be a new
 * object, so an element counts as unchanged only as the same object at the
 * same version and nonce. */
export class SceneChangeTracker {
  private sent = new Map<string, { element: object; version: unknown; nonce: unknown }>();

  async changes(scene: Scene, yieldNow: () => Promise<void> = () => new Promise((r) => setTimeout(r, 0))): Promise<SceneChanges> {
    const elements = scene.elements as readonly SceneElement[];
    const next = new Map<string, { element: object; version: unknown; nonce: unknown }>();
    const changed: [string, string][] = [];
    for (const e of elements) {
      const held = this.sent.get(e.id);
      const mark = { element: e, version: e.version, nonce: e.versionNonce };
      next.set(e.id, mark);
      if (held !== undefined && held.element === e && held.version === e.version && held.nonce === e.versionNonce) continue;
      if (changed.length > 0 && changed.length % SAVE_SLICE === 0) await yieldNow();
      changed.push([e.id, JSON.stringify(e)]);
    }
    this.sent = next;
    return { order: elements.map((e) => e.id), changed, appState: scene.appState };
  }

  /** The version and version nonce of each element of the last `changes`,
   * as they were written out, by id ("version/nonce"). */
  versions(): Map<string, string> {
    const out = new Map<string, string>();
    for (const [id, mark] of this.sent) out.set(id, `${String(mark.version)}/${String(mark.nonce)}`);
    return out;
  }

  /** Forgets what the writer holds, so that the next save writes out every
   * element (after the writer was lost). */
  reset(): void {
    this.sent = new Map();
  }
}

/** The writer's half: the texts of the elements saved last, by id. */
export class SceneWriter {
  private texts = new Map<string, string>();

  /** The body of a scene save, {"clientId","scene"}. */
  body(clientId: string, c: SceneChanges): string {
    for (const [id, text] of c.changed) this.texts.set(id, text);
    const next = new Map<string, string>();
    const parts: string[] = [];
    for (const id of c.order) {
      const text = this.texts.get(id);
      if (text === undefined) throw new Error(`no text of element ${id}`);
      next.set(id, text);
      parts.push(text);
    }
    this.texts = next;
    return `{"clientId":${JSON.stringify(clientId)},"scene":{"appState":${JSON.stringify(c.appState)},"elements":[${parts.join(",")}]}}`;
  }
}
