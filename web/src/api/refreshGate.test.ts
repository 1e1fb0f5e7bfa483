import { describe, expect, it } from "vitest";
import { RefreshGate } from "./refreshGate";

// A script of what happens to the queries, and the fetches the gate starts.
type Step =
  | ["change", string] // the data of a key changed: the gate is asked
  | ["poll", string] // a fetch started outside the gate (a poll, the first reader)
  | ["ok" | "fail", string] // the fetch of a key on its way settles
  | ["drop", string]; // an optimistic write cancels what would follow

class FakeFetcher {
  readonly started: string[] = [];
  readonly pending = new Map<string, { resolve: () => void; reject: (e: Error) => void; promise: Promise<void> }>();

  inFlight = (key: string) => this.pending.get(key)?.promise ?? null;

  start = (key: string) => {
    this.started.push(key);
    return this.begin(key);
  };

  begin(key: string): Promise<void> {
    if (this.pending.has(key)) throw new Error(`${key} fetched twice at once`);
    let resolve!: () => void;
    let reject!: (e: Error) => void;
    const promise = new Promise<void>((ok, fail) => ((resolve = ok), (reject = fail)));
    promise.catch(() => undefined);
    this.pending.set(key, { resolve, reject, promise });
    return promise;
  }

  settle(key: string, ok: boolean) {
    const p = this.pending.get(key);
    if (p === undefined) throw new Error(`no fetch of ${key} on its way`);
    this.pending.delete(key);
    if (ok) p.resolve();
    else p.reject(new Error("offline"));
  }
}

const tick = () => new Promise((r) => setTimeout(r, 0));

async function run(steps: Step[]): Promise<string[]> {
  const fetcher = new FakeFetcher();
  const gate = new RefreshGate(fetcher);
  for (const [what, key] of steps) {
    if (what === "change") void gate.request(key);
    else if (what === "poll") void fetcher.begin(key);
    else if (what === "drop") gate.drop(key);
    else fetcher.settle(key, what === "ok");
    await tick();
  }
  return fetcher.started;
}

describe("one refresh at a time per query", () => {
  it.each([
    ["a change with nothing on its way fetches at once", [["change", "c"]], ["c"]],
    ["a change during a fetch waits for it, then fetches once more", [["change", "c"], ["change", "c"], ["ok", "c"]], ["c", "c"]],
    ["many changes during a fetch ask for one more fetch only",
      [["change", "c"], ["change", "c"], ["change", "c"], ["change", "c"], ["ok", "c"], ["ok", "c"]], ["c", "c"]],
    ["changes during the follow-up ask for one more after it",
      [["change", "c"], ["change", "c"], ["ok", "c"], ["change", "c"], ["change", "c"], ["ok", "c"], ["ok", "c"]], ["c", "c", "c"]],
    ["no change during a fetch: none follows, and the next change fetches at once",
      [["change", "c"], ["ok", "c"], ["change", "c"]], ["c", "c"]],
    ["a failed fetch is still followed by the one asked for", [["change", "c"], ["change", "c"], ["fail", "c"]], ["c", "c"]],
    ["a change during a poll waits for the poll, then fetches once", [["poll", "c"], ["change", "c"], ["change", "c"], ["ok", "c"]], ["c"]],
    ["a poll with no change meanwhile is followed by nothing", [["poll", "c"], ["ok", "c"]], []],
    ["the keys do not wait for each other",
      [["change", "c"], ["change", "p"], ["change", "c"], ["ok", "p"], ["ok", "c"]], ["c", "p", "c"]],
    ["an optimistic write drops the follow-up of the fetch it cancels",
      [["change", "p"], ["change", "p"], ["drop", "p"], ["fail", "p"]], ["p"]],
    ["after a drop, the write's own refresh fetches at once",
      [["change", "p"], ["change", "p"], ["drop", "p"], ["fail", "p"], ["change", "p"]], ["p", "p"]],
  ] as [string, Step[], string[]][])("%s", async (_name, steps, started) => {
    expect(await run(steps)).toEqual(started);
  });

  it("an answer to a request comes after a fetch that began after it", async () => {
    const fetcher = new FakeFetcher();
    const gate = new RefreshGate(fetcher);
    const order: string[] = [];
    void gate.request("c").then(() => order.push("first answered"));
    await tick();
    void gate.request("c").then(() => order.push("second answered"));
    fetcher.settle("c", true);
    await tick();
    order.push("first fetch settled");
    fetcher.settle("c", true);
    await tick();
    expect(order).toEqual(["first answered", "first fetch settled", "second answered"]);
  });
});
