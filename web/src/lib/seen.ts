// The seen rule: a session pane marks its session seen when it has been at
// least half visible, in a focused window, while unseen, for 2,000 ms without
// a break. Any change of a condition restarts the wait.

const SEEN_AFTER_MS = 2000;
const SEEN_VISIBLE_SHARE = 0.5;

/** Unseen: no seenAt, or a seenAt earlier than the last activity (as text). */
export function isUnseen(session: { seenAt?: string | null; lastActivityAt: string }): boolean {
  return session.seenAt == null || session.seenAt < session.lastActivityAt;
}

interface SeenConditions {
  visibleShare: number;
  focused: boolean;
  unseen: boolean;
}

function conditionsHold(c: SeenConditions): boolean {
  return c.visibleShare >= SEEN_VISIBLE_SHARE && c.focused && c.unseen;
}

export interface Timers {
  set(fn: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

/** Watches the conditions of one pane and calls `markSeen` once they have
 * held for the whole wait. Feed it every change through `update`. */
export class SeenWatch {
  private handle: unknown = null;
  private current: SeenConditions = { visibleShare: 0, focused: false, unseen: false };

  constructor(
    private readonly markSeen: () => void,
    private readonly timers: Timers = {
      set: (fn, ms) => setTimeout(fn, ms),
      clear: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
    },
  ) {}

  update(change: Partial<SeenConditions>): void {
    const next = { ...this.current, ...change };
    const changed =
      next.focused !== this.current.focused ||
      next.unseen !== this.current.unseen ||
      next.visibleShare >= SEEN_VISIBLE_SHARE !== this.current.visibleShare >= SEEN_VISIBLE_SHARE;
    this.current = next;
    if (!changed && this.handle !== null) return;
    this.stop();
    if (conditionsHold(next)) {
      this.handle = this.timers.set(() => {
        this.handle = null;
        this.markSeen();
      }, SEEN_AFTER_MS);
    }
  }

  stop(): void {
    if (this.handle !== null) this.timers.clear(this.handle);
    this.handle = null;
  }
}
