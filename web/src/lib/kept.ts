// Work the page has not saved yet, kept in local storage and taken up again
// by the next page that shows it. A save waits a moment after the last change
// and runs in the background, so a page that goes away right after a change,
// or while the server is down, would otherwise take that change with it. A
// keeper writes what the server lacks while a save is pending; the page going
// away (closed, reloaded, left for another address, its window closed) writes
// once more. The writing is synchronous, so it is done whatever happens to the
// page next.
import type { KeyValueStore } from "./storage";

export const UNSAVED_BOARD = "quillow:unsaved-board:";
export const UNSAVED_LAYOUT = "quillow:unsaved-layout:";

const writers = new Set<() => void>();

/** Calls `write` whenever the page may go away; returns the function that
 * ends it. */
export function onPageHide(write: () => void): () => void {
  listenOnce();
  writers.add(write);
  return () => writers.delete(write);
}

/** Keeps `value()` under `key` whenever the page may go away; returns the
 * function that ends it. A keeper with nothing to keep (null) leaves its key
 * alone: what it wrote before stays until its saves succeed (`forget`). */
export function keepWhenPageHides(key: string, value: () => unknown, store?: KeyValueStore): () => void {
  return onPageHide(() => {
    let v: unknown;
    try {
      v = value();
    } catch {
      return;
    }
    if (v !== null && v !== undefined) keepValue(key, JSON.stringify(v), store);
  });
}

/** Writes what every keeper holds. */
export function keepAll(): void {
  for (const write of writers) write();
}

/** Writes `raw` under `key`; false when it is not kept (over the storage's
 * quota, or storage that cannot be reached). */
export function keepValue(key: string, raw: string, store: KeyValueStore = localStorage): boolean {
  try {
    store.setItem(key, raw);
    return true;
  } catch {
    return false;
  }
}

export function forget(key: string, store: KeyValueStore = localStorage): void {
  try {
    store.removeItem(key);
  } catch {
    // Storage that cannot be reached holds nothing to forget.
  }
}

const followers = new Set<(key: string) => void>();

/** Calls `changed` with the key of every value another page of this origin
 * writes or removes; returns the function that ends it. */
export function followOtherPages(changed: (key: string) => void): () => void {
  if (followers.size === 0 && typeof window !== "undefined") window.addEventListener("storage", onStorage);
  followers.add(changed);
  return () => {
    followers.delete(changed);
    if (followers.size === 0 && typeof window !== "undefined") window.removeEventListener("storage", onStorage);
  };
}

function onStorage(e: StorageEvent): void {
  if (e.storageArea !== localStorage || e.key === null) return;
  for (const f of [...followers]) f(e.key);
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
