// Saving one thing the page keeps changing (a board's scene, a layout's
// model): a change is saved once the page has been still for a while, saves
// run one at a time, and a save that fails is tried again, after a pause that
// grows with each failure or at once when asked (the server is back), until
// it succeeds or the thing is gone. What is not yet saved can be read at any
// moment, so that it can be kept should the page go away.

export type SaveState = "saved" | "saving" | "failed";

interface SavesDeps<T> {
  /** Sends one save; resolves once it is stored. */
  send: (value: T) => Promise<void>;
  /** Whether a failure means that the thing is gone: nothing is tried again. */
  gone: (error: unknown) => boolean;
  /** Every change of the state; a failure comes with its error. */
  onState?: (state: SaveState, error?: unknown) => void;
  delayMs: number;
  /** The pause before the first retry, doubled with each failure after it
   * up to `maxRetryMs`. */
  firstRetryMs?: number;
  maxRetryMs?: number;
  setTimer?: (f: () => void, ms: number) => unknown;
  clearTimer?: (t: unknown) => void;
}

const FIRST_RETRY_MS = 1_000;
const MAX_RETRY_MS = 30_000;

/** The page's saves whose last try failed. */
const failing = new Set<Saves<unknown>>();

/** Tries every failed save of the page again now: the server is back (its
 * change stream has reconnected). */
export function retryFailedSaves(): void {
  for (const s of [...failing]) s.retryNow();
}

export class Saves<T> {
  /** The latest change not yet sent, or sent and failed. */
  private waiting: T | null = null;
  /** The value of the save on its way. */
  private sending: T | null = null;
  private running: Promise<void> | null = null;
  private timer: unknown = null;
  private failures = 0;
  // While held nothing goes out; once ended nothing ever does.
  private held = false;
  private ended = false;
  private state: SaveState = "saved";
  private readonly deps: Required<Omit<SavesDeps<T>, "onState">> & Pick<SavesDeps<T>, "onState">;

  constructor(deps: SavesDeps<T>) {
    this.deps = {
      firstRetryMs: FIRST_RETRY_MS,
      maxRetryMs: MAX_RETRY_MS,
      setTimer: (f, ms) => setTimeout(f, ms),
      clearTimer: (t) => clearTimeout(t as ReturnType<typeof setTimeout>),
      ...deps,
    };
  }

  /** Whether a save is waiting, running or to be tried again. */
  get busy(): boolean {
    return this.waiting !== null || this.running !== null;
  }

  /** Whether the last save failed and nothing has been stored since. */
  get failed(): boolean {
    return this.state === "failed";
  }

  /** The newest value the server is not known to hold: the one waiting,
   * else the one on its way; null when everything is saved. */
  get unsaved(): T | null {
    return this.waiting ?? this.sending;
  }

  /** The value of the save on its way, if one is. */
  get onItsWay(): T | null {
    return this.sending;
  }

  /** A change: saved once the page has been still for the delay. */
  schedule(value: T): void {
    if (this.ended) return;
    this.waiting = value;
    this.startTimer(this.deps.delayMs);
  }

  /** Sends what waits at once, a failed save included. */
  flush(): Promise<void> {
    this.stopTimer();
    if (this.held || this.ended) return Promise.resolve();
    return this.pump();
  }

  /** Tries a failed save again now rather than after its pause. */
  retryNow(): void {
    if (this.state === "failed" && this.running === null) void this.flush();
  }

  /** Nothing goes out until `release` (sent at once) or `end` (dropped). */
  hold(): void {
    this.stopTimer();
    this.held = true;
  }

  release(): Promise<void> {
    this.held = false;
    return this.ended ? Promise.resolve() : this.pump();
  }

  /** The thing is gone: what waits is dropped and nothing is sent again. A
   * save already running is left to finish. */
  end(): void {
    this.stopTimer();
    this.waiting = null;
    this.ended = true;
    this.setState("saved");
  }

  private startTimer(ms: number): void {
    this.stopTimer();
    if (this.held) return;
    this.timer = this.deps.setTimer(() => {
      this.timer = null;
      void this.pump();
    }, ms);
  }

  private stopTimer(): void {
    if (this.timer !== null) {
      this.deps.clearTimer(this.timer);
      this.timer = null;
    }
  }

  private setState(state: SaveState, error?: unknown): void {
    if (state === "failed") failing.add(this as Saves<unknown>);
    else failing.delete(this as Saves<unknown>);
    if (state === this.state && error === undefined) return;
    this.state = state;
    this.deps.onState?.(state, error);
  }

  private async pump(): Promise<void> {
    // One save at a time: a change made meanwhile waits for the running one.
    while (this.running !== null) await this.running;
    const value = this.waiting;
    if (value === null || this.timer !== null || this.held || this.ended) return;
    this.waiting = null;
    this.sending = value;
    if (this.state !== "failed") this.setState("saving");
    const run = this.deps.send(value).then(
      () => null,
      (e: unknown) => ({ error: e }),
    );
    this.running = run.then(() => undefined);
    const failure = await run;
    this.running = null;
    this.sending = null;
    if (failure === null) {
      this.failures = 0;
      if (this.waiting === null) this.setState("saved");
    } else if (this.ended || this.deps.gone(failure.error)) {
      this.end();
    } else {
      // A newer change goes out in its place; otherwise this one is tried
      // again.
      this.waiting ??= value;
      this.failures += 1;
      this.setState("failed", failure.error);
      if (this.timer === null) this.startTimer(this.retryPause());
    }
    if (this.waiting !== null && this.timer === null && this.state !== "failed") await this.pump();
  }

  private retryPause(): number {
    return Math.min(this.deps.firstRetryMs * 2 ** (this.failures - 1), this.deps.maxRetryMs);
  }
}
