// Per-key write queues: each write of a key starts after the earlier ones
// have settled, and a fetch of that data first waits for the queue to drain,
// so that a refetch never overtakes the page's own pending write.

export class WriteQueues {
  private readonly tails = new Map<string, Promise<void>>();

  /** Runs `write` after every earlier write of `key` has settled. */
  run<T>(key: string, write: () => Promise<T>): Promise<T> {
    const previous = this.tails.get(key) ?? Promise.resolve();
    const result = previous.then(write, write);
    const tail = result.then(
      () => undefined,
      () => undefined,
    );
    this.tails.set(key, tail);
    void tail.then(() => {
      if (this.tails.get(key) === tail) this.tails.delete(key);
    });
    return result;
  }

  /** Resolves once every write of `key` queued so far has settled. */
  async drained(key: string): Promise<void> {
    for (;;) {
      const tail = this.tails.get(key);
      if (tail === undefined) return;
      await tail;
    }
  }
}

export const writeQueues = new WriteQueues();
export const layoutsQueueKey = (scope: string) => `layouts:${scope}`;
export const boardQueueKey = (id: string) => `board:${id}`;
