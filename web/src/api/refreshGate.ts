// One refresh at a time per query, however often its data changes. A change
// that arrives while a fetch of the query is on its way never restarts that
// fetch: a running conversation's refresh reads every loaded page again, and
// under a steady trickle of changes a restarted refresh would never finish,
// leaving the page on old data it shows as current. Instead the change asks
// for one more fetch after the one on its way (which may have read the data
// before the change), however many changes arrived meanwhile.
//
// The gate knows queries only by a key and the two functions it is given, so
// the rule stands apart from the query cache that carries it out.

interface Fetcher {
  /** The fetch of `key` on its way now, whoever started it (a poll, the
   * first reader); null when there is none. */
  inFlight(key: string): Promise<unknown> | null;
  /** Starts a fetch of `key`; settles when it has. */
  start(key: string): Promise<unknown>;
}

interface Waiter {
  promise: Promise<void>;
  resolve: (done: Promise<void>) => void;
}

interface Flight {
  current: Promise<void>;
  /** Those who asked while `current` was on its way: served by the next fetch. */
  next: Waiter | null;
}

const settled = (p: Promise<unknown>): Promise<void> => p.then(
  () => undefined,
  () => undefined,
);

function waiter(): Waiter {
  let resolve!: (done: Promise<void>) => void;
  const promise = new Promise<void>((r) => (resolve = r));
  return { promise, resolve };
}

export class RefreshGate {
  readonly #flights = new Map<string, Flight>();

  constructor(private readonly fetcher: Fetcher) {}

  /** Asks for `key` to be fetched again. Resolves once a fetch that began
   * after this call has settled (failures included: the query shows them). */
  request(key: string): Promise<void> {
    const flight = this.#flights.get(key);
    if (flight !== undefined) return (flight.next ??= waiter()).promise;
    const outside = this.fetcher.inFlight(key);
    if (outside !== null) {
      const next = waiter();
      this.#follow(key, { current: settled(outside), next });
      return next.promise;
    }
    const current = settled(this.fetcher.start(key));
    this.#follow(key, { current, next: null });
    return current;
  }

  /** Forgets the fetch asked to follow the one on its way. An optimistic
   * write cancels that fetch and refreshes once the server has answered;
   * a fetch started the moment it is cancelled would read the data from
   * before the write and show it over the optimistic copy. */
  drop(key: string): void {
    const flight = this.#flights.get(key);
    if (flight?.next) {
      flight.next.resolve(Promise.resolve());
      flight.next = null;
    }
  }

  #follow(key: string, flight: Flight): void {
    this.#flights.set(key, flight);
    void flight.current.then(() => {
      const next = flight.next;
      if (next === null) {
        this.#flights.delete(key);
        return;
      }
      flight.next = null;
      flight.current = settled(this.fetcher.start(key));
      next.resolve(flight.current);
      this.#follow(key, flight);
    });
  }
}
