// Work the page has not saved yet, kept in local storage when the page goes
// away (closed, reloaded, left for another address, its window closed) and
// taken up again by the next page that shows it. A save waits a moment after
// the last change and runs in the background, so a page that goes away
// right after a change, or while the server is down, would otherwise take
// that change with it. The writing is synchronous, so it is done whatever
// happens to the page next; a keeper writes only what the server lacks.
import type { KeyValueStore } from "./storage";

export const UNSAVED_BOARD = "quillow:unsaved-board:";
export const UNSAVED_LAYOUT = "quillow:unsaved-layout:";

interface Keeper {
  key: string;
  /** What to keep, or null when everything is saved. */
  value: () => unknown;
}

const keepers = new Set<Keeper>();

/** Keeps `value()` under `key` whenever the page may go away; returns the
 * function that ends it. */
export function keepWhenPageHides(key: string, value: () => unknown): () => void {
  listenOnce();
  const keeper = { key, value };
  keepers.add(keeper);
  return () => keepers.delete(keeper);
}

/** Writes what every keeper holds. A keeper with nothing to keep leaves its
 * key alone: what it wrote before stays until its saves succeed (`forget`). */
export function keepAll(store: KeyValueStore = localStorage): void {
  for (const k of keepers) {
    let value: unknown;
    try {
      value = k.value();
    } catch {
      continue;
    }
    if (value === null || value === undefined) continue;
    try {
      store.setItem(k.key, JSON.stringify(value));
    } catch {
      // Over the storage's quota: nothing more can be kept.
    }
  }
}

/** The kept values whose keys begin with `prefix`, parsed; values that do
 * not parse are left out. */
export function keptUnder(prefix: string, store: Storage = localStorage): { key: string; value: unknown }[] {
  const out: { key: string; value: unknown }[] = [];
  for (let i = 0; i < store.length; i++) {
    const key = store.key(i);
    if (key === null || !key.startsWith(prefix)) continue;
    try {
      out.push({ key, value: JSON.parse(store.getItem(key) ?? "") });
    } catch {
      // Not ours to read: skipped.
    }
  }
  return out;
}

export function forget(key: string, store: KeyValueStore = localStorage): void {
  try {
    store.removeItem(key);
  } catch {
    // Storage that cannot be reached holds nothing to forget.
  }
}

let listening = false;

function listenOnce(): void {
  if (listening || typeof window === "undefined") return;
  listening = true;
  // "pagehide" comes when the page is closed, reloaded or left; a window
  // that is hidden first (a desktop window closing, a tab put away for
  // good) may never get it, so a hidden page keeps its work too.
  window.addEventListener("pagehide", () => keepAll());
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "hidden") keepAll();
  });
}
