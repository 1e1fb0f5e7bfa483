import { QueryClient, QueryObserver } from "@tanstack/react-query";
import { describe, expect, it } from "vitest";
import { afterPayloadWrite, keys, onBoardScene, onChanged, onLayoutSaved } from "./keys";

const all = [
  keys.payload(null),
  keys.payload("a/b"),
  keys.conversation("local_x"),
  keys.reply("c1", "2026-01-01T00:00:00Z"),
  keys.layouts("a/b"),
  keys.boardContent(null, "board-1"),
  keys.boardContent("a/b", "board-2"),
  keys.messageHits("/api/search/messages?q=abc", 1),
];

function invalidated(act: (qc: QueryClient) => unknown): string[] {
  const qc = new QueryClient();
  for (const k of all) qc.setQueryData(k, 1);
  void act(qc);
  return qc.getQueryCache().getAll().filter((q) => q.state.isInvalidated).map((q) => q.queryKey.join("|"));
}

describe("refresh rules", () => {
  it.each([
    ["changed: every sessions key and the layouts", onChanged, [
      "sessions|claude-desktop", "sessions|a/b", "sessions|conversation|local_x", "sessions|reply|c1|2026-01-01T00:00:00Z", "layouts|a/b"]],
    ["another page's layout save", onLayoutSaved, ["layouts|a/b"]],
    ["another page's scene of one board", (qc: QueryClient) => onBoardScene(qc, "board-2"), ["board-content|a/b|board-2"]],
    ["a favorite written while following Claude Desktop", (qc: QueryClient) => afterPayloadWrite(qc, null), ["sessions|claude-desktop"]],
  ] as [string, (qc: QueryClient) => unknown, string[]][])("%s", (_name, act, expected) => {
    expect(invalidated(act).sort()).toEqual([...expected].sort());
  });
});

describe("a change during a refresh", () => {
  it("never aborts the fetch on its way, and fetches once more after it", async () => {
    const qc = new QueryClient({ defaultOptions: { queries: { staleTime: Infinity, retry: false } } });
    const fetches: { signal: AbortSignal; answer: (n: number) => void }[] = [];
    const observer = new QueryObserver<number>(qc, {
      queryKey: keys.conversation("local_x"),
      queryFn: ({ signal }) => new Promise<number>((answer) => fetches.push({ signal, answer })),
    });
    const off = observer.subscribe(() => undefined);
    const tick = () => new Promise((r) => setTimeout(r, 0));
    await tick();
    fetches[0]!.answer(0);
    await tick();
    onChanged(qc);
    await tick();
    expect(fetches).toHaveLength(2);
    for (let i = 0; i < 5; i++) onChanged(qc);
    await tick();
    expect(fetches.map((f) => f.signal.aborted)).toEqual([false, false]);
    fetches[1]!.answer(1);
    await tick();
    expect(fetches).toHaveLength(3);
    fetches[2]!.answer(2);
    await tick();
    expect(fetches).toHaveLength(3);
    expect(qc.getQueryData(keys.conversation("local_x"))).toBe(2);
    off();
  });
});
