// The copies of boards that pages keep in local storage while a save is
// pending (see lib/kept.ts): how one is written and read back, which of its
// elements still apply to what the server holds, and when copies are removed.
// Nothing here needs the editor, so any page can remove the copies of boards
// that are gone without loading it.
//
// A copy lies under two keys. The shapes, with a record of what the server
// held when they were written, are rewritten with every change; the images,
// which are large and change rarely, lie under a key of their own that is
// written only when they change, and are left out when they do not fit.
// Each write is recorded in the journal (lib/journal.ts) whatever local
// storage answers, and each removal is mirrored there. A page puts back into
// local storage what a browser ended by a signal had not written out; what
// local storage cannot take back (it is full) is read from the journal in
// its place, so that a full local storage never costs the work.
import { BoardFile, SceneElementsItem } from "../contract/records";
import { journal } from "../lib/journal";
import { followOtherPages, forget, keepValue, UNSAVED_BOARD } from "../lib/kept";
import { isObject, type KeyValueStore } from "../lib/storage";
import type { SceneElement } from "./model";

const UNSAVED_BOARD_IMAGES = "quillow:unsaved-board-images:";

/** A store whose keys can be listed, as local storage's can. */
export interface ListedStore extends KeyValueStore {
  readonly length: number;
  key(index: number): string | null;
}

/** The key of the copy that page `pageId` keeps of board `boardId`. */
export const copyKey = (boardId: string, pageId: string) => `${UNSAVED_BOARD}${boardId}:${pageId}`;

/** The key of the images of the copy under `key`. */
export const imagesKeyOf = (key: string) => UNSAVED_BOARD_IMAGES + key.slice(UNSAVED_BOARD.length);

/** The key of the copy whose shapes or images lie under `key`, with its
 * board; null for any other key. */
export function copyOfKey(key: string): { key: string; boardId: string } | null {
  const main = key.startsWith(UNSAVED_BOARD_IMAGES) ? UNSAVED_BOARD + key.slice(UNSAVED_BOARD_IMAGES.length) : key;
  if (!main.startsWith(UNSAVED_BOARD)) return null;
  const rest = main.slice(UNSAVED_BOARD.length);
  const colon = rest.indexOf(":");
  return colon > 0 ? { key: main, boardId: rest.slice(0, colon) } : null;
}

/** Removes a value of a copy, and its record in the journal. */
function drop(key: string, store: KeyValueStore): void {
  forget(key, store);
  journal.remove(key);
}

/** Where a copy's values are recorded besides local storage. */
export interface Journal {
  put(key: string, raw: string): void;
  remove(key: string): void;
}

/** Local storage, with the values it could not take back from the journal
 * (`fromJournal`, by key; null when there is none under that key) read in
 * place of its own. A value removed goes from both. */
export function withJournal(local: ListedStore, fromJournal: Map<string, string | null>): ListedStore {
  // The journal's keys that local storage lacks are listed after its own;
  // there are few of them.
  const extra = () => [...fromJournal].filter(([k, v]) => v !== null && local.getItem(k) === null).map(([k]) => k);
  return {
    get length() {
      return local.length + extra().length;
    },
    key: (i) => (i < local.length ? local.key(i) : (extra()[i - local.length] ?? null)),
    getItem: (k) => (fromJournal.has(k) ? fromJournal.get(k)! : local.getItem(k)),
    setItem: (k, v) => {
      local.setItem(k, v);
      fromJournal.delete(k);
    },
    removeItem: (k) => {
      fromJournal.delete(k);
      local.removeItem(k);
    },
  };
}

/** The copies' values that local storage could not take back from the
 * journal on this page (see `copiesRestored`). */
const unrestored = new Map<string, string | null>();

/** Where the copies are read and removed: local storage, and the journal
 * for what local storage could not take back. */
let copyStore: ListedStore | null = null;
const copies = (): ListedStore => (copyStore ??= withJournal(localStorage, unrestored));

/** What the server held of a board when a copy of it was written. */
export interface ServerRecord {
  /** The scene's version. */
  version: number;
  /** Per element of the copy, its "version/nonce" on the server; null when
   * the server held no such element. */
  stored: Record<string, string | null>;
  /** Per element of the copy that a save of the writing page carried on its
   * way, its "version/nonce" in that save: the server may hold that too. */
  sending: Record<string, string>;
}

export interface BoardCopy {
  /** The elements the server lacked. */
  elements: SceneElement[];
  /** The images the server lacked, as far as they were kept. */
  files: BoardFile[];
  /** Null for a copy written before copies recorded it. */
  server: ServerRecord | null;
  /** The scope of the board ("account/org"), when recorded. */
  scope: string | null;
  /** When it was written (ms since the epoch), when recorded. */
  at: number | null;
}

/** A copy as found in storage, with the texts it was read from. */
export interface FoundCopy {
  key: string;
  raw: string;
  imagesRaw: string | null;
  copy: BoardCopy;
}

function parse(raw: string | null): unknown {
  if (raw === null) return null;
  try {
    return JSON.parse(raw);
  } catch {
    return undefined;
  }
}

const isVersionKey = (v: unknown) => typeof v === "string";

function readServer(v: unknown): ServerRecord | null {
  if (!isObject(v) || typeof v["version"] !== "number" || !isObject(v["stored"])) return null;
  const stored = v["stored"];
  if (!Object.values(stored).every((k) => k === null || isVersionKey(k))) return null;
  const sending = isObject(v["sending"]) && Object.values(v["sending"]).every(isVersionKey) ? (v["sending"] as Record<string, string>) : {};
  return { version: v["version"], stored: stored as Record<string, string | null>, sending };
}

/** Each item checked as the server's answer would be; null when one is not. */
function readAll<T>(items: unknown, schema: { safeParse(v: unknown): { success: true; data: T } | { success: false } }): T[] | null {
  if (!Array.isArray(items)) return null;
  const out: T[] = [];
  for (const item of items) {
    const parsed = schema.safeParse(item);
    if (!parsed.success) return null;
    out.push(parsed.data);
  }
  return out;
}

/** The images of copies read last, by their text: a page taking up another
 * page's copies reads the same images again with each change of its shapes. */
const imagesRead: { raw: string; files: BoardFile[] }[] = [];

function readImages(raw: string | null): BoardFile[] {
  if (raw === null) return [];
  const known = imagesRead.find((r) => r.raw === raw);
  if (known !== undefined) return known.files;
  const v = parse(raw);
  const files = isObject(v) ? (readAll(v["files"], BoardFile) ?? []) : [];
  imagesRead.unshift({ raw, files });
  imagesRead.length = Math.min(imagesRead.length, 4);
  return files;
}

/** A copy read back from its shapes' text and its images' text; null when
 * the shapes are not a copy. Images that cannot be read are left out. */
export function readCopy(raw: string | null, imagesRaw: string | null): BoardCopy | null {
  const v = parse(raw);
  if (!isObject(v)) return null;
  const elements = readAll(v["elements"], SceneElementsItem) as SceneElement[] | null;
  // A copy of the first kind holds its images beside its shapes.
  const files = readAll(v["files"], BoardFile);
  if (elements === null || files === null) return null;
  return {
    elements,
    files: [...files, ...readImages(imagesRaw)],
    server: readServer(v["server"]),
    scope: typeof v["scope"] === "string" ? v["scope"] : null,
    at: typeof v["at"] === "number" ? v["at"] : null,
  };
}

/** The elements of a copy that still apply to the server's scene (`held`:
 * "version/nonce" by element id, at scene version `version`): those the
 * server has not changed since the copy was written, whether it held them
 * then or not, or holds as a save of the writing page on its way carried
 * them. What another page changed since (moved, deleted) is not taken from
 * the copy: that change stands. A copy that records nothing of the server
 * adds only elements the server holds none of, since it cannot tell whether
 * another page changed the others since. */
export function stillApplying(copy: BoardCopy, held: ReadonlyMap<string, string>, version: number): SceneElement[] {
  const server = copy.server;
  if (server === null) return copy.elements.filter((e) => !held.has(e.id));
  if (version === server.version) return copy.elements;
  return copy.elements.filter((e) => {
    const now = held.get(e.id) ?? null;
    const then = Object.hasOwn(server.stored, e.id) ? server.stored[e.id] : undefined;
    if (then === undefined) return now === null;
    return now === then || (now !== null && server.sending[e.id] === now);
  });
}

/** The elements without the images whose files are not at hand: such an
 * image would be shown, and saved, as a broken one. */
export function withImagesAtHand<T extends SceneElement>(elements: readonly T[], files: ReadonlySet<string>): T[] {
  return elements.filter((e) => e.type !== "image" || typeof e["fileId"] !== "string" || files.has(e["fileId"]));
}

/** Reads the copy under `key`; a copy that cannot be read is removed. */
export function copyAt(key: string, store: KeyValueStore = copies()): FoundCopy | null {
  const raw = store.getItem(key);
  if (raw === null) return null;
  const imagesRaw = store.getItem(imagesKeyOf(key));
  const copy = readCopy(raw, imagesRaw);
  if (copy !== null) return { key, raw, imagesRaw, copy };
  forgetCopy({ key }, store);
  return null;
}

function keysUnder(prefix: string, store: ListedStore): string[] {
  const out: string[] = [];
  for (let i = 0; i < store.length; i++) {
    const key = store.key(i);
    if (key !== null && key.startsWith(prefix)) out.push(key);
  }
  return out;
}

/** The readable copies of a board that pages other than `pageId` kept; the
 * unreadable ones are removed. */
export function copiesOf(boardId: string, pageId: string, store: ListedStore = copies()): FoundCopy[] {
  return keysUnder(`${UNSAVED_BOARD}${boardId}:`, store)
    .filter((key) => key !== copyKey(boardId, pageId))
    .map((key) => copyAt(key, store))
    .filter((c): c is FoundCopy => c !== null);
}

/** Removes a copy and its images. Given the texts it was read from
 * (`raw`, and `imagesRaw`, null when it had no images), it is removed only
 * while it still holds them: its page may have written a newer one since. */
export function forgetCopy(found: { key: string; raw?: string; imagesRaw?: string | null }, store: KeyValueStore = copies()): void {
  const images = imagesKeyOf(found.key);
  try {
    if (found.raw !== undefined && store.getItem(found.key) !== found.raw) return;
    drop(found.key, store);
    if (found.imagesRaw === undefined || (found.imagesRaw !== null && store.getItem(images) === found.imagesRaw)) drop(images, store);
  } catch {
    // Storage that cannot be reached holds nothing to forget.
  }
}

/** Boards this page has found gone: their keepers write no copy again. */
const gone = new Set<string>();

export const isGone = (boardId: string) => gone.has(boardId);

/** The board is gone (deleted by this page, or found missing): every copy
 * of it is removed. */
export function boardGone(boardId: string, store: ListedStore = copies()): void {
  gone.add(boardId);
  for (const prefix of [`${UNSAVED_BOARD}${boardId}:`, `${UNSAVED_BOARD_IMAGES}${boardId}:`]) {
    for (const key of keysUnder(prefix, store)) forget(key, store);
    journal.removeUnder(prefix);
  }
}

/** Removes what no page will take up: copies that cannot be read, images
 * whose copy is gone, and the copies of boards of `listed.scope` that are
 * not in its board list asked for at `listed.askedAt` (a copy written after
 * that may be of a board made since). A copy that records no scope is left
 * alone: its board may be of another scope. */
export function sweepCopies(listed: { scope: string; boards: ReadonlySet<string>; askedAt: number }, store: ListedStore = copies()): void {
  try {
    for (const key of keysUnder(UNSAVED_BOARD, store)) {
      // The shapes tell all that is needed; the images are not read.
      const raw = store.getItem(key);
      const copy = readCopy(raw, null);
      const where = copyOfKey(key);
      if (copy === null || where === null) forgetCopy({ key }, store);
      else if (copy.scope === listed.scope && copy.at !== null && copy.at < listed.askedAt && !listed.boards.has(where.boardId)) {
        forgetCopy({ key, raw: raw! }, store);
      }
    }
    for (const key of keysUnder(UNSAVED_BOARD_IMAGES, store)) {
      const main = copyOfKey(key);
      if (main === null || store.getItem(main.key) === null) drop(key, store);
    }
  } catch {
    // Storage that cannot be reached holds nothing to sweep.
  }
}

/** Writes the copy one page keeps of one board, to local storage and to
 * the journal. The journal takes every write: local storage may be full
 * (other pages of the origin filled it) while the journal has room. In
 * local storage the shapes go first, and when even they do not fit, the
 * page's own images make room for them; the images are written only when
 * they change, and a set of them that did not fit is not tried again. */
export class CopyWriter {
  /** The ids of the images under the images key ("" for none) in local
   * storage, and in the journal; null when not known. */
  private imagesKept: string | null = null;
  private imagesRefused: string | null = null;
  private imagesJournaled: string | null = null;

  constructor(
    readonly key: string,
    private readonly store: KeyValueStore = localStorage,
    private readonly journaled: Journal = journal,
  ) {}

  /** Writes the shapes and images of a copy; false when local storage did
   * not take all of it. */
  write(copy: Omit<BoardCopy, "files">, images: readonly BoardFile[]): boolean {
    const raw = JSON.stringify({ elements: copy.elements, files: [], server: copy.server, scope: copy.scope, at: copy.at });
    const ids = images.map((f) => f.id).sort().join(" ");
    let imagesText: string | null = null;
    const imagesRaw = () => (imagesText ??= JSON.stringify({ files: images }));
    const imagesKey = imagesKeyOf(this.key);
    this.journaled.put(this.key, raw);
    if (ids !== this.imagesJournaled) {
      if (ids === "") this.journaled.remove(imagesKey);
      else this.journaled.put(imagesKey, imagesRaw());
      this.imagesJournaled = ids;
    }
    if (!keepValue(this.key, raw, this.store)) {
      if (this.imagesKept === "") return false;
      forget(imagesKey, this.store);
      this.imagesKept = "";
      if (!keepValue(this.key, raw, this.store)) return false;
    }
    if (ids === this.imagesKept) return true;
    if (ids === "") {
      forget(imagesKey, this.store);
      this.imagesKept = "";
      return true;
    }
    if (ids !== this.imagesRefused && keepValue(imagesKey, imagesRaw(), this.store)) {
      this.imagesKept = ids;
      this.imagesRefused = null;
      return true;
    }
    this.imagesRefused = ids;
    return false;
  }

  /** Another page removed this copy's images (it saved them). */
  imagesForgotten(): void {
    this.imagesKept = null;
    this.imagesJournaled = null;
  }

  /** Everything is saved: the copy goes. */
  forget(): void {
    drop(this.key, this.store);
    drop(imagesKeyOf(this.key), this.store);
    this.imagesKept = "";
    this.imagesJournaled = "";
    this.imagesRefused = null;
  }
}

/** When a copy was written, from its shapes' text; null when not told. */
function writtenAt(raw: string | null): number | null {
  const v = parse(raw);
  return isObject(v) && typeof v["at"] === "number" ? v["at"] : null;
}

/** Puts back into local storage the copies the journal holds newer than
 * local storage does: those of a browser that was ended before it wrote
 * them out, or that local storage had no room for. A copy that local
 * storage holds as new, or newer, stays, with its images. Answers what
 * local storage could not take back, by key (null: no images), to be read
 * from the journal in its place: local storage is full, and the journal's
 * copy is the newest there is. Images the journal holds of no copy are
 * answered too, so that the sweep removes them. */
export function restoreCopies(recorded: ReadonlyMap<string, string>, store: KeyValueStore = localStorage): Map<string, string | null> {
  const unrestored = new Map<string, string | null>();
  for (const [key, raw] of recorded) {
    const where = copyOfKey(key);
    if (where === null) continue;
    if (key !== where.key) {
      if (!recorded.has(where.key) && store.getItem(where.key) === null) unrestored.set(key, raw);
      continue;
    }
    const imagesKey = imagesKeyOf(key);
    const images = recorded.get(imagesKey) ?? null;
    const local = store.getItem(key);
    let back: boolean;
    if (local === raw) {
      // The same shapes: local storage may lack the images, left out there
      // to make room for the shapes.
      back = images === null || store.getItem(imagesKey) === images || keepValue(imagesKey, images, store);
    } else {
      const then = writtenAt(raw);
      const now = writtenAt(local);
      if (local !== null && (then === null || (now !== null && now >= then))) continue;
      back = keepValue(key, raw, store);
      // Images local storage holds beside the shapes put back are those of
      // an older copy.
      if (back && (images === null || !keepValue(imagesKey, images, store))) {
        forget(imagesKey, store);
        back = images === null;
      }
    }
    if (back) continue;
    unrestored.set(key, raw);
    unrestored.set(imagesKey, images);
  }
  return unrestored;
}

let restored: Promise<void> | null = null;

/** Resolves once the copies of this browser are restored from the journal;
 * they are restored once per page, before the first reading. */
export function copiesRestored(): Promise<void> {
  restored ??= journal
    .entries([UNSAVED_BOARD, UNSAVED_BOARD_IMAGES])
    .then((recorded) => {
      for (const [key, raw] of restoreCopies(recorded)) unrestored.set(key, raw);
      // What another page writes to local storage, or removes, from now on
      // is newer than what the journal held.
      if (unrestored.size > 0) followOtherPages((key) => unrestored.delete(key));
    })
    .catch(() => undefined);
  return restored;
}

let sweptFor: string | null = null;

/** Sweeps the copies (`sweepCopies`) with a scope's payload asked for at
 * `askedAt`: on the first payload, and whenever the scope or its boards
 * differ from the last swept. */
export function sweepWithPayload(payload: { scope: { accountId: string; orgId: string }; boards: readonly { id: string }[] }, askedAt: number): void {
  const scope = `${payload.scope.accountId}/${payload.scope.orgId}`;
  const boards = new Set(payload.boards.map((b) => b.id));
  const sweep = `${scope} ${[...boards].sort().join(" ")}`;
  if (sweep === sweptFor || typeof localStorage === "undefined") return;
  sweptFor = sweep;
  void copiesRestored().then(() => sweepCopies({ scope, boards, askedAt }));
}
