// Which layout the page shows, shared by the workspace, the layouts list
// and the switcher. Chosen from the recent layouts of the session, the
// server's last used one, or the first; changed only by switching.
import { Store, useStore } from "../lib/store";

// The shown layout by scope. Every change makes a new map, the arrivals too:
// the workspace reads them while it is drawn.
const shownByScope = new Store<ReadonlyMap<string, string>>(new Map());

function change(f: (shown: Map<string, string>) => void = () => {}) {
  const next = new Map(shownByScope.get());
  f(next);
  shownByScope.set(next);
}

/** The address a switch is on its way to, per scope: until the page is
 * there, the new layout's workspace must not take the old address for its
 * own. */
const arriving = new Map<string, string>();

export function setShown(scope: string, id: string, arrivingAt?: string): void {
  if (shownByScope.get().get(scope) === id && arrivingAt === undefined) return;
  if (arrivingAt !== undefined) arriving.set(scope, arrivingAt);
  change((shown) => shown.set(scope, id));
}

export function arrivingAt(scope: string): string | undefined {
  return arriving.get(scope);
}

export function arrived(scope: string): void {
  if (arriving.delete(scope)) change();
}

export function shownIn(scope: string): string | null {
  return shownByScope.get().get(scope) ?? null;
}

export function useShownMap(): ReadonlyMap<string, string> {
  return useStore(shownByScope);
}

/** The item opener of the main window: opens an address in the layout that
 * holds it (or its ancestors), else in the shown one. Set by the workspace;
 * without one, opening is plain navigation. */
type Opener = (address: string) => boolean;
let opener: Opener | null = null;

export function setItemOpener(f: Opener | null): void {
  opener = f;
}

/** Opens an item through the layouts; false when the caller should simply navigate. */
export function openThroughLayouts(address: string): boolean {
  return opener !== null && opener(address);
}
