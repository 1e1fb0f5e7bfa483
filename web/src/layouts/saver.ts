// Saving the shown layout's model: debounced, one write at a time, and the
// version bookkeeping that decides when another page's save is taken over.

interface SaveRequest {
  model: unknown;
  shown: string | null;
}

interface SaverDeps {
  /** Sends one save (through the scope's write queue); resolves to the new version. */
  send: (request: SaveRequest) => Promise<{ version: number }>;
  /** A save failed. */
  failed: (error: unknown) => void;
  delayMs?: number;
  setTimer?: (f: () => void, ms: number) => unknown;
  clearTimer?: (t: unknown) => void;
}

const SAVE_DELAY_MS = 500;

export class LayoutSaver {
  private waiting: SaveRequest | null = null;
  private timer: unknown = null;
  private running: Promise<void> | null = null;
  private known: number;
  private readonly deps: Required<SaverDeps>;

  constructor(deps: SaverDeps, startVersion: number) {
    this.deps = {
      delayMs: SAVE_DELAY_MS,
      setTimer: (f, ms) => setTimeout(f, ms),
      clearTimer: (t) => clearTimeout(t as ReturnType<typeof setTimeout>),
      ...deps,
    };
    this.known = startVersion;
  }

  /** The highest version this page has seen of the layout. */
  get version(): number {
    return this.known;
  }

  /** Whether a save is waiting or running. */
  get busy(): boolean {
    return this.waiting !== null || this.running !== null;
  }

  /** A change: saved once the page has been still for the delay. */
  schedule(request: SaveRequest): void {
    this.waiting = request;
    if (this.timer !== null) this.deps.clearTimer(this.timer);
    this.timer = this.deps.setTimer(() => {
      this.timer = null;
      void this.pump();
    }, this.deps.delayMs);
  }

  /** Sends what waits at once (when the workspace goes away). */
  flush(): Promise<void> {
    if (this.timer !== null) {
      this.deps.clearTimer(this.timer);
      this.timer = null;
    }
    return this.pump();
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

  private async pump(): Promise<void> {
    // One write at a time: a change made meanwhile waits for the running one.
    while (this.running !== null) await this.running;
    const request = this.waiting;
    if (request === null || this.timer !== null) return;
    this.waiting = null;
    const run = (async () => {
      try {
        const { version } = await this.deps.send(request);
        this.known = Math.max(this.known, version);
      } catch (e) {
        this.deps.failed(e);
      }
    })();
    this.running = run;
    await run;
    this.running = null;
    if (this.waiting !== null && this.timer === null) await this.pump();
  }
}
