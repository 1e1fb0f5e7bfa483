// What this page has drawn on one board and the server does not hold yet.
// The keeper outlives the board's editor: a save pending when the board
// closes is sent from the scene the editor last handed over (a closing
// editor empties its own scene), a failed save is tried again until the
// server takes it or the board is gone, and while a save is pending what is
// unsaved is kept in local storage, written as the change is made, for the
// next page that opens the board, which merges it in as it would another
// page's save. A page with the board open takes up another page's copy as
// it is written.
import { reconcileElements } from "@excalidraw/excalidraw";
import type { ExcalidrawElement } from "@excalidraw/excalidraw/element/types";
import type { AppState } from "@excalidraw/excalidraw/types";
import { toast } from "sonner";
import { pageId } from "../api/page";
import { BoardFile, type Scene } from "../contract/records";
import { followOtherPages, onPageHide } from "../lib/kept";
import { boardQueueKey, writeQueues } from "../lib/queues";
import { RequestError, withScope } from "../lib/request";
import { Saves, type SaveState } from "../lib/saves";
import { Listeners } from "../lib/store";
import { boardApi, checkElements } from "./api";
import { copiesOf, copyAt, copyKey, copyOfKey, CopyWriter, forgetCopy, imagesKeyOf, isGone, stillApplying, withImagesAtHand, type BoardCopy, type FoundCopy } from "./copies";
import { changeSignature, elementsToSave, newestById, pickAppState, SAVE_AFTER_MS, unsavedElements, versionKey, type SceneElement } from "./model";
import { BoardSaver } from "./saver";

export const BOARD_SAVE_TEXTS = {
  failed: "Could not save the board",
  notSaved: "Not saved yet",
  notSavedHint: "The board could not be saved; it is tried again.",
  notKept: "Not everything unsaved could be kept in this browser",
  notKeptHint: "Its storage is full. Keep this page open until the board is saved.",
} as const;

/** How often a copy is written while a gesture (a stroke, a drag, typing)
 * goes on; its end is written at once. */
const KEEP_DURING_GESTURE_MS = 200;

/** A scene as the editor hands it over. */
export interface Drawn {
  elements: readonly ExcalidrawElement[];
  appState: Record<string, unknown>;
  files: Readonly<Record<string, unknown>>;
}

/** Unsaved work of a board: elements the server lacked and images not yet
 * stored. */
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
  /** Copies of other pages taken up, by key: forgotten once saved, unless
   * their page has written a newer one since. */
  private adopted = new Map<string, FoundCopy>();
  private editors = 0;
  private readonly unkeep: () => void;
  private readonly listeners = new Listeners<SaveState>();
  private readonly writer: CopyWriter;
  /** The board's scope ("account/org"), recorded in its copies. */
  private scopeKey: string | null = null;
  /** The signature of the scene last written to the copy, and of the
   * latest scene to write. */
  private keptSignature: string | null = null;
  private latestSignature: string | null = null;
  private keepTimer: ReturnType<typeof setTimeout> | null = null;
  /** Whether the last copy written was whole. */
  private keptWhole = true;

  constructor(
    readonly boardId: string,
    private readonly scope: string | null,
  ) {
    this.saver = new BoardSaver(boardId, scope);
    this.writer = new CopyWriter(copyKey(boardId, pageId));
    this.saves = new Saves<Save>({
      delayMs: SAVE_AFTER_MS,
      send: (save) => this.send(save),
      gone: (e) => e instanceof RequestError && e.status === 404,
      onState: (state, error) => this.onState(state, error),
    });
    this.unkeep = onPageHide(() => this.keepNow());
  }

  /** Whether the last save failed and nothing has been stored since. */
  get failed(): boolean {
    return this.saves.failed;
  }

  subscribe(listener: (state: SaveState) => void): () => void {
    return this.listeners.add(listener);
  }

  /** An editor of the board opened, showing `loaded` as stored, in scope
   * `scopeKey`: returns the function to call when it closes. */
  attach(loaded: readonly SceneElement[], version: number, files: readonly BoardFile[], scopeKey: string): () => void {
    this.editors += 1;
    this.scopeKey = scopeKey;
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
   * closes; meanwhile the copies other pages write of the board are taken
   * up as they are written. */
  mergeWith(merge: (elements: readonly SceneElement[], files: readonly BoardFile[]) => Drawn): () => void {
    this.editorMerge = merge;
    const unfollow = followOtherPages((key) => this.otherPageWrote(key));
    return () => {
      unfollow();
      if (this.editorMerge === merge) this.editorMerge = null;
    };
  }

  /** Whether `elements` hold anything the server does not. */
  holdsUnsaved(elements: readonly SceneElement[]): boolean {
    return unsavedElements(elements, this.stored, Date.now()).length > 0;
  }

  /** The editor's scene after a change: saved a second after the last change
   * that differs from what is stored, and kept in the meantime, at most
   * every so often while a gesture goes on. An editor's first call shows the
   * content it loaded, which is what the server holds. */
  changed(drawn: Drawn, first: boolean, gesture: boolean): void {
    this.last = drawn;
    const signature = signatureOf(drawn);
    if (first || this.savedSignature === null) {
      this.savedSignature = signature;
      return;
    }
    if (signature === this.savedSignature && !this.saves.busy) return;
    this.saves.schedule({ ...drawn, signature });
    this.keep(signature, gesture);
  }

  /** Saves `drawn` a second from now, as after a change: it holds what the
   * server lacks. */
  schedule(drawn: Drawn): void {
    this.last = drawn;
    const signature = signatureOf(drawn);
    this.saves.schedule({ ...drawn, signature });
    this.keep(signature, false);
  }

  /** Saves `drawn` at once. */
  saveNow(drawn: Drawn): void {
    this.schedule(drawn);
    void this.saves.flush();
  }

  /** The copies taken up hold nothing the server lacks. */
  forgetKept(): void {
    for (const found of this.adopted.values()) forgetCopy(found);
    this.adopted.clear();
  }

  /** The loaded content now counts as saved (another page's save merged,
   * with nothing of this page's own left to save). */
  takeAsSaved(drawn: Drawn): void {
    if (!this.saves.busy) this.savedSignature = signatureOf(drawn);
  }

  /** What other pages kept of this board, as far as it still applies to
   * what the server holds, and what this page has not saved of it from an
   * editor closed before, as one scene to merge in; null when there is
   * nothing. The copies are forgotten once the scene with them in is
   * saved. */
  takeKept(): KeptBoard | null {
    const found = copiesOf(this.boardId, pageId);
    for (const f of found) this.adopted.set(f.key, f);
    const own = this.kept();
    const all = [...found.map((f) => this.applying(f.copy)), ...(own ? [structuredClone(own)] : [])];
    if (all.length === 0) return null;
    const files = new Map<string, BoardFile>();
    for (const k of all) for (const f of k.files) files.set(f.id, f);
    return { elements: newestById(all.flatMap((k) => k.elements)), files: [...files.values()] };
  }

  /** What this page has not saved: the elements the server lacks, with the
   * images not yet stored; null when everything is saved. */
  private kept(): KeptBoard | null {
    const drawn = this.last ?? this.saves.unsaved;
    if (drawn === null || this.saves.unsaved === null) return null;
    const files = Object.values(drawn.files).filter((f): f is BoardFile => !this.savedFiles.has((f as BoardFile).id) && isBoardFile(f));
    return { elements: unsavedElements(drawn.elements as unknown as SceneElement[], this.stored, Date.now()), files };
  }

  /** The part of another page's copy to merge in: the elements that still
   * apply to what the server holds, less images whose files are not at
   * hand, with the files of the images taken. */
  private applying(copy: BoardCopy): KeptBoard {
    const atHand = new Set([...copy.files.map((f) => f.id), ...this.savedFiles, ...Object.keys(this.last?.files ?? {})]);
    const elements = withImagesAtHand(stillApplying(copy, this.stored, this.knownVersion), atHand);
    const used = new Set(elements.map((e) => e["fileId"]));
    return { elements, files: copy.files.filter((f) => used.has(f.id)) };
  }

  /** Another page wrote or removed `key`: a copy of this board is taken up
   * into the open editor at once, so that the page never goes on working
   * on an older board. */
  private otherPageWrote(key: string): void {
    const where = copyOfKey(key);
    if (where === null || where.boardId !== this.boardId) return;
    if (where.key === this.writer.key) {
      // A page that took up this page's copy saved it, images and all.
      if (key === imagesKeyOf(this.writer.key)) this.writer.imagesForgotten();
      return;
    }
    const found = copyAt(where.key);
    if (found === null || this.editorMerge === null) return;
    const { elements, files } = this.applying(found.copy);
    if (elements.length === 0 && files.every((f) => this.savedFiles.has(f.id))) return;
    const before = this.last === null ? null : signatureOf(this.last);
    const drawn = this.editorMerge(elements, files);
    this.adopted.set(found.key, found);
    if (signatureOf(drawn) !== before) this.schedule(drawn);
  }

  /** Writes the copy at once, or during a gesture at most every so often;
   * nothing when the scene written last is the same. */
  private keep(signature: string, gesture: boolean): void {
    this.latestSignature = signature;
    if (signature === this.keptSignature && this.keepTimer === null) return;
    if (!gesture) this.keepNow();
    else this.keepTimer ??= setTimeout(() => this.keepNow(), KEEP_DURING_GESTURE_MS);
  }

  /** Writes what is unsaved to the copy, when anything is. */
  private keepNow(): void {
    if (this.keepTimer !== null) clearTimeout(this.keepTimer);
    this.keepTimer = null;
    const kept = this.kept();
    if (kept === null || isGone(this.boardId)) return;
    this.keptSignature = this.latestSignature;
    const sending = this.saves.onItsWay;
    const sent = sending === null ? null : versionsOf(sending);
    const server = { version: this.knownVersion, stored: {} as Record<string, string | null>, sending: {} as Record<string, string> };
    for (const e of kept.elements) {
      server.stored[e.id] = this.stored.get(e.id) ?? null;
      const inSave = sent?.get(e.id);
      if (inSave !== undefined && inSave !== server.stored[e.id]) server.sending[e.id] = inSave;
    }
    const whole = this.writer.write({ elements: kept.elements, server, scope: this.scopeKey, at: Date.now() }, kept.files);
    if (!whole && this.keptWhole) toast.warning(BOARD_SAVE_TEXTS.notKept, { id: `board-kept:${this.boardId}`, description: BOARD_SAVE_TEXTS.notKeptHint });
    this.keptWhole = whole;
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
      if (this.keepTimer !== null) clearTimeout(this.keepTimer);
      this.keepTimer = null;
      this.keptSignature = null;
      this.keptWhole = true;
      this.writer.forget();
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

/** The "version/nonce" of each element of a save, by id; worked out once
 * per save. */
const saveVersions = new WeakMap<Save, Map<string, string>>();

function versionsOf(save: Save): Map<string, string> {
  let v = saveVersions.get(save);
  if (v === undefined) saveVersions.set(save, (v = new Map((save.elements as unknown as SceneElement[]).map((e) => [e.id, versionKey(e)]))));
  return v;
}

/** Images already checked: an image's data is large, and is checked once. */
const checkedFiles = new WeakSet<object>();

function isBoardFile(f: unknown): f is BoardFile {
  if (typeof f !== "object" || f === null) return false;
  if (checkedFiles.has(f)) return true;
  if (!BoardFile.safeParse(f).success) return false;
  checkedFiles.add(f);
  return true;
}

function signatureOf(d: Drawn): string {
  return changeSignature(d.elements as unknown as SceneElement[], d.appState, Object.keys(d.files).length);
}
