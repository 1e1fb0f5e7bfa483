// One event-stream connection relayed to many listeners. A reconnect acts as
// "changed": the stream keeps no history, so whatever happened while it was
// down would otherwise be missed. That "changed" is marked as a reconnect:
// the server may have been away, which its own events never say.

export const EVENT_NAMES = ["changed", "layout-saved", "board-scene", "session-started"] as const;
export type EventName = (typeof EVENT_NAMES)[number];

export interface StreamEvent {
  name: EventName;
  data: string;
  /** Set on the "changed" that stands for a reconnect. */
  reconnected?: true;
}

export interface SourceLike {
  addEventListener(type: string, fn: (e: { data?: unknown }) => void): void;
  close(): void;
}

type SourceFactory = (url: string) => SourceLike;

export class StreamHub {
  private source: SourceLike | null = null;
  private broken = false;
  private readonly sinks = new Set<(e: StreamEvent) => void>();

  constructor(private readonly open: SourceFactory) {}

  /** Adds a sink; the first one opens the connection. */
  add(sink: (e: StreamEvent) => void): void {
    this.sinks.add(sink);
    if (this.source === null) this.connect();
  }

  /** Removes a sink; the last one closes the connection. */
  remove(sink: (e: StreamEvent) => void): void {
    this.sinks.delete(sink);
    if (this.sinks.size === 0 && this.source !== null) {
      this.source.close();
      this.source = null;
      this.broken = false;
    }
  }

  get connected(): boolean {
    return this.source !== null;
  }

  private connect(): void {
    const source = this.open("/api/events");
    this.source = source;
    for (const name of EVENT_NAMES) {
      source.addEventListener(name, (e) => this.emit({ name, data: typeof e.data === "string" ? e.data : "" }));
    }
    source.addEventListener("error", () => {
      this.broken = true;
    });
    source.addEventListener("open", () => {
      if (this.broken) this.emit({ name: "changed", data: "{}", reconnected: true });
      this.broken = false;
    });
  }

  private emit(e: StreamEvent): void {
    for (const sink of [...this.sinks]) sink(e);
  }
}
