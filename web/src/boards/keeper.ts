// What this page has drawn on one board and the server does not hold yet.
// The keeper outlives the board's editor: a save pending when the board
// closes is sent from the scene the editor last handed over (a closing
// editor empties its own scene), a failed save is tried again until the
// server takes it or the board is gone, and whatever is unsaved when the
// page goes away is kept in local storage for the next page that opens the
// board, which merges it in as it would another page's save.
import { reconcileElements } from "@excalidraw/excalidraw";
import type { ExcalidrawElement } from "@excalidraw/excalidraw/element/types";
import type { AppState } from "@excalidraw/excalidraw/types";
import { toast } from "sonner";
import { pageId } from "../api/page";
import { BoardFile, SceneElementsItem, type Scene } from "../contract/records";
import { forget, keepWhenPageHides, keptUnder, UNSAVED_BOARD } from "../lib/kept";
import { boardQueueKey, writeQueues } from "../lib/queues";
import { RequestError, withScope } from "../lib/request";
import { Saves, type SaveState } from "../lib/saves";
import { Listeners } from "../lib/store";
import { boardApi, checkElements } from "./api";
import { changeSignature, elementsToSave, newestById, pickAppState, SAVE_AFTER_MS, unsavedElements, versionKey, type SceneElement } from "./model";
import { BoardSaver } from "./saver";

export const BOARD_SAVE_TEXTS = {
  failed: "Could not save the board",
  notSaved: "Not saved yet",
  notSavedHint: "The board could not be saved; it is tried again.",
} as const;

/** A scene as the editor hands it over. */
export interface Drawn {
  elements: readonly ExcalidrawElement[];
  appState: Record<string, unknown>;
  files: Readonly<Record<string, unknown>>;
}

/** What a page kept of a board when it went away: the elements the server
 * lacked and the images not yet stored. */
interface KeptBoard {
  elements: SceneElement[];
  files: BoardFile[];
}

interface Save extends Drawn {
  signature: string;
}

const keepers = new Map<string, BoardKeeper>();

/** The keeper of a board of this page, made on first use. */
export function keeperOf(boardId: string, scope: string | null): BoardKeeper {
  let k = keepers.get(boardId);
  if (k === undefined) keepers.set(boardId, (k = new BoardKeeper(boardId, scope)));
  return k;
}

class BoardKeeper {
  /** The scene the editor last handed over. */
  private last: Drawn | null = null;
  /** The change signature of what the server holds; null until an editor
   * has shown the loaded content. */
  private savedSignature: string | null = null;
  /** The elements the server is known to hold, "version/nonce" by id. */
  private stored = new Map<string, string>();
  readonly savedFiles = new Set<string>();
  private readonly saver: BoardSaver;
  private readonly saves: Saves<Save>;
  /** The newest scene version this page knows the server to hold. */
  private knownVersion = 0;
  /** Merges another save's elements into the open editor and answers its
   * scene; null while no editor has loaded the board. */
  private editorMerge: ((elements: readonly SceneElement[], files: readonly BoardFile[]) => Drawn) | null = null;
  /** Kept scenes of other pages taken up: forgotten once saved. */
  private adopted: string[] = [];
  private editors = 0;
  private readonly unkeep: () => void;
  private readonly listeners = new Listeners<SaveState>();
  private readonly ownKey: string;

  constructor(
    readonly boardId: string,
    private readonly scope: string | null,
  ) {
    this.saver = new BoardSaver(boardId, scope);
    this.ownKey = `${UNSAVED_BOARD}${boardId}:${pageId}`;
    this.saves = new Saves<Save>({
      delayMs: SAVE_AFTER_MS,
      send: (save) => this.send(save),
      gone: (e) => e instanceof RequestError && e.status === 404,
      onState: (state, error) => this.onState(state, error),
    });
    this.unkeep = keepWhenPageHides(this.ownKey, () => this.kept());
  }

  /** Whether the last save failed and nothing has been stored since. */
  get failed(): boolean {
    return this.saves.failed;
  }

  subscribe(listener: (state: SaveState) => void): () => void {
    return this.listeners.add(listener);
  }

  /** An editor of the board opened, showing `loaded` as stored: returns the
   * function to call when it closes. */
  attach(loaded: readonly SceneElement[], version: number, files: readonly BoardFile[]): () => void {
    this.editors += 1;
    this.storedIs(loaded, version);
    for (const f of files) this.savedFiles.add(f.id);
    return () => {
      this.editors -= 1;
      // A pending save goes out now, from the scene last handed over.
      if (this.saves.busy) void this.saves.flush();
      this.disposeWhenIdle();
    };
  }

  /** The server holds `elements` at `version` (fetched). */
  storedIs(elements: readonly SceneElement[], version: number): void {
    this.stored = new Map(elements.map((e) => [e.id, versionKey(e)]));
    this.knownVersion = Math.max(this.knownVersion, version);
  }

  /** The open editor's merge, from the time it has loaded the board until it
   * closes. */
  mergeWith(merge: (elements: readonly SceneElement[], files: readonly BoardFile[]) => Drawn): () => void {
    this.editorMerge = merge;
    return () => {
      if (this.editorMerge === merge) this.editorMerge = null;
    };
  }

  /** Whether `elements` hold anything the server does not. */
  holdsUnsaved(elements: readonly SceneElement[]): boolean {
    return unsavedElements(elements, this.stored, Date.now()).length > 0;
  }

  /** The editor's scene after a change: saved a second after the last change
   * that differs from what is stored. An editor's first call shows the
   * content it loaded, which is what the server holds. */
  changed(drawn: Drawn, first: boolean): void {
    this.last = drawn;
    const signature = signatureOf(drawn);
    if (first || this.savedSignature === null) {
      this.savedSignature = signature;
      return;
    }
    if (signature === this.savedSignature && !this.saves.busy) return;
    this.saves.schedule({ ...drawn, signature });
  }

  /** Saves `drawn` a second from now, as after a change: it holds what the
   * server lacks. */
  schedule(drawn: Drawn): void {
    this.last = drawn;
    this.saves.schedule({ ...drawn, signature: signatureOf(drawn) });
  }

  /** Saves `drawn` at once. */
  saveNow(drawn: Drawn): void {
    this.schedule(drawn);
    void this.saves.flush();
  }

  /** The kept scenes taken up hold nothing the server lacks. */
  forgetKept(): void {
    for (const key of this.adopted) forget(key);
    this.adopted = [];
  }

  /** The loaded content now counts as saved (another page's save merged,
   * with nothing of this page's own left to save). */
  takeAsSaved(drawn: Drawn): void {
    if (!this.saves.busy) this.savedSignature = signatureOf(drawn);
  }

  /** What pages that went away kept of this board, and what this page has
   * not saved of it from an editor closed before, as one scene to merge in;
   * null when there is nothing. The kept scenes are forgotten once the
   * scene with them in is saved. */
  takeKept(): KeptBoard | null {
    const entries = keptUnder(`${UNSAVED_BOARD}${this.boardId}:`)
      .map(({ key, value }) => ({ key, kept: readKept(value) }))
      .filter((e): e is { key: string; kept: KeptBoard } => e.kept !== null);
    const own = this.kept();
    const all = [...entries.map((e) => e.kept), ...(own ? [structuredClone(own)] : [])];
    this.adopted.push(...entries.map((e) => e.key));
    if (all.length === 0) return null;
    const files = new Map<string, BoardFile>();
    for (const k of all) for (const f of k.files) files.set(f.id, f);
    return { elements: newestById(all.flatMap((k) => k.elements)), files: [...files.values()] };
  }

  /** What to keep should the page go away now: the elements the server
   * lacks, with the images not yet stored; null when everything is saved. */
  kept(): KeptBoard | null {
    const drawn = this.last ?? this.saves.unsaved;
    if (drawn === null || this.saves.unsaved === null) return null;
    const files = Object.values(drawn.files).filter((f): f is BoardFile => BoardFile.safeParse(f).success && !this.savedFiles.has((f as BoardFile).id));
    return { elements: unsavedElements(drawn.elements as unknown as SceneElement[], this.stored, Date.now()), files };
  }

  private async send(save: Save): Promise<void> {
    await writeQueues.run(boardQueueKey(this.boardId), async () => {
      // A save tried again may come after another page saved, unseen while
      // this page could not reach the server: a save replaces the whole
      // scene, so what that page stored is merged in first.
      const drawn = this.failed ? await this.withNewerSave(save) : save;
      for (const file of Object.values(drawn.files) as BoardFile[]) {
        if (this.savedFiles.has(file.id)) continue;
        await boardApi.putFile(this.boardId, file, this.scope);
        this.savedFiles.add(file.id);
      }
      const scene: Scene = {
        elements: elementsToSave(drawn.elements as unknown as SceneElement[], Date.now()),
        appState: pickAppState(drawn.appState),
      };
      const { version, stored } = await this.saver.save(scene, pageId);
      this.stored = stored;
      this.knownVersion = Math.max(this.knownVersion, version.version);
      this.savedSignature = drawn === save ? save.signature : signatureOf(drawn);
    });
  }

  /** `save` with the elements of a newer save than this page knows merged
   * in, into the open editor when there is one; `save` itself when the
   * server holds no newer save. */
  private async withNewerSave(save: Save): Promise<Drawn> {
    const answer = await boardApi.sceneAnswer(this.boardId, this.scope);
    if (answer.version <= this.knownVersion) return save;
    const url = withScope(`/api/boards/${encodeURIComponent(this.boardId)}/scene`, this.scope);
    const remote = checkElements(answer.scene.elements, save.elements as unknown as SceneElement[], url) as unknown as SceneElement[];
    this.knownVersion = answer.version;
    if (this.editorMerge !== null) {
      const files = await boardApi.files(this.boardId, this.scope);
      for (const f of files) this.savedFiles.add(f.id);
      return (this.last = this.editorMerge(remote, files));
    }
    const elements = reconcileElements(save.elements as never, remote as never, {} as AppState);
    return { ...save, elements };
  }

  private onState(state: SaveState, error: unknown): void {
    if (state === "failed") {
      toast.error(BOARD_SAVE_TEXTS.failed, { id: `board-save:${this.boardId}`, description: (error as Error | undefined)?.message });
    }
    if (state === "saved") {
      this.forgetKept();
      forget(this.ownKey);
      this.disposeWhenIdle();
    }
    this.listeners.emit(state);
  }

  /** With no editor open and nothing to save, the keeper is done: the save
   * worker may forget the board's texts. */
  private disposeWhenIdle(): void {
    if (this.editors > 0 || this.saves.busy || keepers.get(this.boardId) !== this) return;
    keepers.delete(this.boardId);
    this.unkeep();
    void writeQueues.run(boardQueueKey(this.boardId), async () => this.saver.close());
  }
}

function signatureOf(d: Drawn): string {
  return changeSignature(d.elements as unknown as SceneElement[], d.appState, Object.keys(d.files).length);
}

/** A kept board as read back from storage; null when it is not one. Each
 * element and file is checked as the server's answer would be. */
function readKept(value: unknown): KeptBoard | null {
  if (value === null || typeof value !== "object") return null;
  const v = value as Record<string, unknown>;
  if (!Array.isArray(v["elements"]) || !Array.isArray(v["files"])) return null;
  const elements: SceneElement[] = [];
  for (const e of v["elements"]) {
    const parsed = SceneElementsItem.safeParse(e);
    if (!parsed.success) return null;
    elements.push(parsed.data as unknown as SceneElement);
  }
  const files: BoardFile[] = [];
  for (const f of v["files"]) {
    const parsed = BoardFile.safeParse(f);
    if (!parsed.success) return null;
    files.push(parsed.data);
  }
  return { elements, files };
}
