import { describe, expect, it } from "vitest";
import { StreamHub, type SourceLike, type StreamEvent } from "./hub";
import { parseEvent } from "./events";

class FakeSource implements SourceLike {
  readonly listeners = new Map<string, ((e: { data?: unknown }) => void)[]>();
  closed = false;
  addEventListener(type: string, fn: (e: { data?: unknown }) => void) {
    this.listeners.set(type, [...(this.listeners.get(type) ?? []), fn]);
  }
  close() {
    this.closed = true;
  }
  fire(type: string, data?: string) {
    for (const fn of this.listeners.get(type) ?? []) fn({ data });
  }
}

describe("shared event stream", () => {
  it("opens one connection for many sinks, relays events, and closes with the last", () => {
    const sources: FakeSource[] = [];
    const hub = new StreamHub(() => {
      const s = new FakeSource();
      sources.push(s);
      return s;
    });
    const a: StreamEvent[] = [];
    const b: StreamEvent[] = [];
    const sinkA = (e: StreamEvent) => a.push(e);
    const sinkB = (e: StreamEvent) => b.push(e);
    hub.add(sinkA);
    hub.add(sinkB);
    expect(sources).toHaveLength(1);
    sources[0]!.fire("open");
    sources[0]!.fire("board-scene", '{"x":1}');
    expect(a).toEqual([{ name: "board-scene", data: '{"x":1}' }]);
    expect(b).toEqual(a);
    hub.remove(sinkA);
    expect(sources[0]!.closed).toBe(false);
    hub.remove(sinkB);
    expect(sources[0]!.closed).toBe(true);
    hub.add(sinkA);
    expect(sources).toHaveLength(2);
  });

  it("turns a reconnect into a changed event marked as one, but not the first connect nor the server's changed", () => {
    const source = new FakeSource();
    const hub = new StreamHub(() => source);
    const got: StreamEvent[] = [];
    hub.add((e) => got.push(e));
    source.fire("open");
    source.fire("changed", "{}");
    expect(got).toEqual([{ name: "changed", data: "{}" }]);
    source.fire("error");
    source.fire("open");
    source.fire("open");
    expect(got).toEqual([
      { name: "changed", data: "{}" },
      { name: "changed", data: "{}", reconnected: true },
    ]);
  });

  const board = { boardId: "00000000-0000-4000-8000-000000000001", savedBy: "00000000-0000-4000-8000-000000000002", version: 3 };
  it.each([
    ["changed", "{}", {}],
    ["changed", "nope", null],
    ["board-scene", JSON.stringify(board), board],
    ["board-scene", JSON.stringify({ ...board, version: "3" }), null],
    ["layout-saved", JSON.stringify({ layoutId: board.boardId, savedBy: board.savedBy, version: 1, extra: 1 }), null],
    ["session-started", JSON.stringify({ scope: { accountId: board.boardId, orgId: board.savedBy }, sessionId: "local_00000000-0000-4000-8000-000000000000" }),
      { scope: { accountId: board.boardId, orgId: board.savedBy }, sessionId: "local_00000000-0000-4000-8000-000000000000" }],
  ] as const)("%s %s", (name, data, expected) => {
    expect(parseEvent(name, data)).toEqual(expected);
  });
});
