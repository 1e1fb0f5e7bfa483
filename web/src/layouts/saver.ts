// Saving the shown layout's model: debounced, one write at a time, and the
// version bookkeeping that decides when another page's save is taken over.

import { forget, UNSAVED_LAYOUT } from "../lib/kept";
import { Saves, type SaveState } from "../lib/saves";
import type { KeyValueStore } from "../lib/storage";

interface SaveRequest {
  model: unknown;
  shown: string | null;
}

interface SaverDeps {
  /** Sends one save (through the scope's write queue); resolves to the new version. */
  send: (request: SaveRequest) => Promise<{ version: number }>;
  /** Whether a failure means that the layout is gone (deleted meanwhile). */
  gone: (error: unknown) => boolean;
  /** Every change of the save state; a failure comes with its error. */
  onState?: (state: SaveState, error?: unknown) => void;
  delayMs?: number;
  setTimer?: (f: () => void, ms: number) => unknown;
  clearTimer?: (t: unknown) => void;
}

const SAVE_DELAY_MS = 500;

export class LayoutSaver {
  private readonly saves: Saves<SaveRequest>;
  private known: number;

  constructor(deps: SaverDeps, startVersion: number) {
    this.known = startVersion;
    this.saves = new Saves<SaveRequest>({
      delayMs: SAVE_DELAY_MS,
      ...deps,
      send: async (request) => {
        const { version } = await deps.send(request);
        this.known = Math.max(this.known, version);
      },
    });
  }

  /** The highest version this page has seen of the layout. */
  get version(): number {
    return this.known;
  }

  /** Whether a save is waiting, running or to be tried again. */
  get busy(): boolean {
    return this.saves.busy;
  }

  /** The newest change the server is not known to hold, if any. */
  get unsaved(): SaveRequest | null {
    return this.saves.unsaved;
  }

  /** A change: saved once the page has been still for the delay. */
  schedule(request: SaveRequest): void {
    this.saves.schedule(request);
  }

  /** Sends what waits at once (when the workspace goes away). */
  flush(): Promise<void> {
    return this.saves.flush();
  }

  /** The layout is being deleted: what waits stays unsent until `release`
   * (the deletion failed: it goes out at once) or `end` (it is dropped). */
  hold(): void {
    this.saves.hold();
  }

  release(): Promise<void> {
    return this.saves.release();
  }

  /** The layout is deleted: its pending save ends with it. A save already
   * running is left to finish. */
  end(): void {
    this.saves.end();
  }

  /** Whether a "layout-saved" of another page is worth a fetch. */
  wantsFetch(eventVersion: number): boolean {
    return eventVersion > this.known && !this.busy;
  }

  /** After that fetch: whether the stored layout is to be taken. */
  take(storedVersion: number): boolean {
    if (storedVersion <= this.known || this.busy) return false;
    this.known = storedVersion;
    return true;
  }
}

/** The savers of the layouts whose workspaces are on the page, by layout id,
 * for the deletion of a layout to reach its saver. */
const onPage = new Map<string, LayoutSaver>();

/** Makes a workspace's saver reachable by its layout's id; returns the
 * function that ends that. */
export function keepSaver(layoutId: string, saver: LayoutSaver): () => void {
  onPage.set(layoutId, saver);
  return () => {
    if (onPage.get(layoutId) === saver) onPage.delete(layoutId);
  };
}

export function saverOf(layoutId: string): LayoutSaver | undefined {
  return onPage.get(layoutId);
}

/** A change of a layout that a page could not save before it went away. */
export interface KeptChange {
  /** The page that made it. */
  pageId: string;
  /** The version that page last knew the layout at. */
  base: number;
  model: unknown;
  shown: string | null;
}

function isKeptChange(v: unknown): v is KeptChange {
  if (v === null || typeof v !== "object") return false;
  const c = v as Record<string, unknown>;
  return typeof c["pageId"] === "string" && typeof c["base"] === "number" && "model" in c && (c["shown"] === null || typeof c["shown"] === "string");
}

/** Whether a kept change still applies to the stored layout: nothing was
 * saved since the page that kept it knew the layout, or only that page's
 * own save that was on its way as it went. Any other page's save since is
 * newer, and wins as the last save does. */
export function keptChangeApplies(change: KeptChange, layout: { version: number; savedBy: string | null }): boolean {
  return layout.version === change.base || (layout.version > change.base && layout.savedBy === change.pageId);
}

/** The change kept for a stored layout when it still applies; one that no
 * longer does is forgotten. */
export function takeKeptChange(layout: { id: string; version: number; savedBy: string | null }, store: KeyValueStore = localStorage): KeptChange | null {
  const key = UNSAVED_LAYOUT + layout.id;
  let value: unknown = null;
  try {
    value = JSON.parse(store.getItem(key) ?? "null");
  } catch {
    // What does not parse is not a change.
  }
  if (isKeptChange(value) && keptChangeApplies(value, layout)) return value;
  if (value !== null) forget(key, store);
  return null;
}
