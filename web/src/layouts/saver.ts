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
  // While the layout's deletion is on its way nothing goes out; once the
  // layout is deleted nothing ever does.
  private held = false;
  private ended = false;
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
    if (this.ended) return;
    this.waiting = request;
    if (this.timer !== null) this.deps.clearTimer(this.timer);
    this.timer = null;
    if (this.held) return;
    this.timer = this.deps.setTimer(() => {
      this.timer = null;
      void this.pump();
    }, this.deps.delayMs);
  }

  /** Sends what waits at once (when the workspace goes away). */
  flush(): Promise<void> {
    this.stopTimer();
    if (this.held) return Promise.resolve();
    return this.pump();
  }

  /** The layout is being deleted: what waits stays unsent until `release`
   * (the deletion failed: it goes out at once) or `end` (it is dropped). */
  hold(): void {
    this.stopTimer();
    this.held = true;
  }

  release(): Promise<void> {
    this.held = false;
    return this.ended ? Promise.resolve() : this.pump();
  }

  /** The layout is deleted: its pending save ends with it. A save already
   * running is left to finish. */
  end(): void {
    this.stopTimer();
    this.waiting = null;
    this.ended = true;
  }

  private stopTimer(): void {
    if (this.timer !== null) {
      this.deps.clearTimer(this.timer);
      this.timer = null;
    }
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
    if (request === null || this.timer !== null || this.held) return;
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
