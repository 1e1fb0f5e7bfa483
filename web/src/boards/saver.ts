// Scene saves through the save worker. Should the worker not run, the page
// writes the body itself through the same two halves.
import type { Scene, SceneVersion } from "../contract/records";
import { RequestError, withScope } from "../lib/request";
import { boardApi } from "./api";
import { SceneChangeTracker, SceneWriter, type SceneChanges } from "./sceneBody";

/** A save for the worker, or the word that a board's saver is done. */
export type SaveAsk = { kind: "save"; n: number; saver: number; url: string; clientId: string; changes: SceneChanges } | { kind: "close"; saver: number };
export type SaveAnswer =
  | { n: number; ok: true; version: SceneVersion }
  | { n: number; ok: false; message: string; status: number | null; request: boolean };

interface Waiting {
  resolve: (v: SceneVersion) => void;
  reject: (e: unknown) => void;
}

let worker: Worker | null = null;
let workerLost = typeof Worker === "undefined";
let next = 0;
let nextSaver = 0;
const waiting = new Map<number, Waiting>();
/** Trackers of the boards whose writer the worker holds, dropped with it. */
const tracked = new Set<SceneChangeTracker>();

function saveWorker(): Worker | null {
  if (worker !== null || workerLost) return worker;
  const w = new Worker(new URL("./save.worker.ts", import.meta.url), { type: "module" });
  w.onmessage = (e: MessageEvent<SaveAnswer>) => {
    const a = e.data;
    const save = waiting.get(a.n);
    if (save === undefined) return;
    waiting.delete(a.n);
    if (a.ok) save.resolve(a.version);
    else save.reject(a.request ? new RequestError(a.message, a.status) : new Error(a.message));
  };
  // A worker that cannot run takes the texts it held with it: the saves it
  // had fail, and the next save of each board writes out every element.
  w.onerror = (e) => {
    e.preventDefault();
    w.terminate();
    worker = null;
    workerLost = true;
    for (const t of tracked) t.reset();
    const saves = [...waiting.values()];
    waiting.clear();
    for (const s of saves) s.reject(new Error(e.message || "the save worker stopped"));
  };
  worker = w;
  return w;
}

/** The scene saves of one open board. */
export class BoardSaver {
  private readonly tracker = new SceneChangeTracker();
  private localWriter: SceneWriter | null = null;
  private readonly n = nextSaver++;

  constructor(
    private readonly boardId: string,
    private readonly scope: string | null,
  ) {}

  /** Saves `scene`; resolves to the new version and the version and nonce
   * of every element as it was written out, by id ("version/nonce"). */
  async save(scene: Scene, clientId: string): Promise<{ version: SceneVersion; stored: Map<string, string> }> {
    try {
      return await this.send(scene, clientId);
    } catch (e) {
      // Whatever the writer holds after a failed save, the next save writes
      // out every element rather than build on it.
      this.tracker.reset();
      throw e;
    }
  }

  private async send(scene: Scene, clientId: string): Promise<{ version: SceneVersion; stored: Map<string, string> }> {
    const w = saveWorker();
    if (w === null) {
      // A writer of the page's own, which holds nothing the worker held.
      if (this.localWriter === null) {
        this.localWriter = new SceneWriter();
        this.tracker.reset();
      }
      const changes = await this.tracker.changes(scene);
      const stored = this.tracker.versions();
      const body = new Blob([this.localWriter.body(clientId, changes)], { type: "application/json" });
      return { version: await boardApi.putScene(this.boardId, body, this.scope), stored };
    }
    tracked.add(this.tracker);
    const changes = await this.tracker.changes(scene);
    const stored = this.tracker.versions();
    const url = withScope(`/api/boards/${encodeURIComponent(this.boardId)}/scene`, this.scope);
    const version = await new Promise<SceneVersion>((resolve, reject) => {
      const n = next++;
      waiting.set(n, { resolve, reject });
      w.postMessage({ kind: "save", n, saver: this.n, url, clientId, changes } satisfies SaveAsk);
    });
    return { version, stored };
  }

  /** The board closed and its last save was sent: the worker may forget
   * the texts. Should the saver save again after all, it writes out every
   * element. */
  close(): void {
    tracked.delete(this.tracker);
    this.tracker.reset();
    worker?.postMessage({ kind: "close", saver: this.n } satisfies SaveAsk);
  }
}
