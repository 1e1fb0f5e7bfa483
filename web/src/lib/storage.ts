// The page's keys in browser storage. Values are JSON; a value that does not
// parse, or has the wrong shape, counts as the default.

export const HOOKS_NOTICE_DISMISSED = "quillow:hooks-notice-dismissed";
export const LAYOUTS_SHELF_OPEN = "quillow:layouts-shelf-open";
export const LAYOUTS_OPEN = "quillow:layouts-open";
const EVENT_CARD_FOLDS = "quillow:event-card-folds:";
export const RECENT_LAYOUTS = "quillow.recent-layouts";
export const LEGACY_WORKSPACE = "quillow.workspace";

export interface KeyValueStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

export function readBoolean(store: KeyValueStore, key: string): boolean {
  return readJson(store, key, (v): v is boolean => typeof v === "boolean", false);
}

export function readJson<T>(
  store: KeyValueStore,
  key: string,
  valid: (value: unknown) => value is T,
  fallback: T,
): T {
  const raw = store.getItem(key);
  if (raw === null) return fallback;
  try {
    const value: unknown = JSON.parse(raw);
    return valid(value) ? value : fallback;
  } catch {
    return fallback;
  }
}

export function writeJson(store: KeyValueStore, key: string, value: unknown): void {
  store.setItem(key, JSON.stringify(value));
}

/** The event-card folds key of a scope ("none" before the payload is known). */
export function eventCardFoldsKey(scope: string | null): string {
  return EVENT_CARD_FOLDS + (scope ?? "none");
}

/** Whether a parsed JSON value is an object (not null, not an array). */
export const isObject = (v: unknown): v is Record<string, unknown> =>
  v !== null && typeof v === "object" && !Array.isArray(v);

/** The legacy workspace's model for a scope, if the key holds one. */
export function legacyModel(store: KeyValueStore, scope: string): unknown {
  const value = readJson(store, LEGACY_WORKSPACE, isObject, {});
  const state = value["state"];
  if (!isObject(state) || !isObject(state["layouts"])) return undefined;
  const entry = state["layouts"][scope];
  return isObject(entry) ? entry["model"] : undefined;
}

/** Removes a scope's legacy entry, and the key once no entry is left. */
export function removeLegacyEntry(store: KeyValueStore, scope: string): void {
  const value = readJson(store, LEGACY_WORKSPACE, isObject, null as unknown as Record<string, unknown>);
  if (value === null) {
    store.removeItem(LEGACY_WORKSPACE);
    return;
  }
  const state = value["state"];
  const layouts = isObject(state) && isObject(state["layouts"]) ? { ...state["layouts"] } : {};
  delete layouts[scope];
  if (Object.keys(layouts).length === 0) {
    store.removeItem(LEGACY_WORKSPACE);
  } else {
    writeJson(store, LEGACY_WORKSPACE, { ...value, state: { ...(state as object), layouts } });
  }
}
