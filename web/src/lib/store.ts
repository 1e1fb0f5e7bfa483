// Values and news that parts of the page follow without passing them down:
// a set of listeners that can start what feeds them with the first one and
// stop it with the last, and a value that tells its listeners when it
// changes, in the shape React's useSyncExternalStore reads.
import { useSyncExternalStore } from "react";

export class Listeners<E = void> {
  private readonly listeners = new Set<(news: E) => void>();
  private stopFeed: (() => void) | null = null;

  /** `feed` starts what brings the news when the first listener comes, and
   * returns what stops it when the last one goes. */
  constructor(private readonly feed?: () => () => void) {}

  get size(): number {
    return this.listeners.size;
  }

  /** Adds a listener; returns the function that removes it. */
  add(listener: (news: E) => void): () => void {
    // The feed starts before the listener is in, so that what it sets up
    // tells nobody yet.
    if (this.listeners.size === 0 && this.feed !== undefined && this.stopFeed === null) this.stopFeed = this.feed();
    this.listeners.add(listener);
    return () => {
      if (!this.listeners.delete(listener) || this.listeners.size > 0) return;
      const stop = this.stopFeed;
      this.stopFeed = null;
      stop?.();
    };
  }

  /** Tells every listener, those added meanwhile excepted. */
  emit(news: E): void {
    for (const listener of [...this.listeners]) listener(news);
  }
}

export class Store<T> {
  private readonly listeners: Listeners;

  /** `feed`, if given, keeps the value current while anyone follows it
   * (see Listeners). */
  constructor(
    private value: T,
    feed?: (store: Store<T>) => () => void,
  ) {
    this.listeners = new Listeners(feed && (() => feed(this)));
  }

  get = (): T => this.value;

  /** Sets the value; listeners hear of it only when it is another one. */
  set(value: T): void {
    if (Object.is(value, this.value)) return;
    this.value = value;
    this.listeners.emit();
  }

  subscribe = (listener: () => void): (() => void) => this.listeners.add(listener);

  /** Whether anyone follows the value now. */
  get followed(): boolean {
    return this.listeners.size > 0;
  }
}

/** Draws the component again when what it reads of the store changes:
 * the value itself, or what `select` makes of it (compared with Object.is,
 * so a selection must not build a new object each time). */
export function useStore<T>(store: Store<T>): T;
export function useStore<T, S>(store: Store<T>, select: (value: T) => S): S;
export function useStore<T, S>(store: Store<T>, select?: (value: T) => S): T | S {
  return useSyncExternalStore<T | S>(store.subscribe, select === undefined ? store.get : () => select(store.get()));
}
