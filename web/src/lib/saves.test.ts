import { afterEach, describe, expect, it, vi } from "vitest";
import { keepAll, keepWhenPageHides } from "./kept";
import { retryFailedSaves, Saves, type SaveState } from "./saves";

/** Saves of numbers whose sends the test answers one by one. */
function harness() {
  vi.useFakeTimers();
  const sent: { value: number; ok: () => void; fail: (e?: Error) => void }[] = [];
  const states: SaveState[] = [];
  const saves = new Saves<number>({
    delayMs: 1000,
    send: (value) => new Promise<void>((ok, no) => sent.push({ value, ok, fail: (e = new Error("down")) => no(e) })),
    gone: (e) => (e as Error).message === "gone",
    onState: (s) => states.push(s),
  });
  const settle = () => vi.advanceTimersByTimeAsync(0);
  return { saves, sent, states, settle };
}

afterEach(() => vi.useRealTimers());

describe("saves", () => {
  it("sends the last change once the page is still, one save at a time", async () => {
    const { saves, sent, states, settle } = harness();
    saves.schedule(1);
    await vi.advanceTimersByTimeAsync(600);
    saves.schedule(2);
    await vi.advanceTimersByTimeAsync(999);
    expect(sent).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(sent.map((s) => s.value)).toEqual([2]);
    saves.schedule(3);
    await vi.advanceTimersByTimeAsync(5000);
    expect(sent).toHaveLength(1);
    expect(saves.unsaved).toBe(3);
    sent[0]!.ok();
    await settle();
    expect(sent.map((s) => s.value)).toEqual([2, 3]);
    sent[1]!.ok();
    await settle();
    expect([saves.unsaved, saves.busy, states]).toEqual([null, false, ["saving", "saved"]]);
  });

  it("tries a failed save again after a pause that doubles up to 30 s, and at once when asked", async () => {
    const { saves, sent, states, settle } = harness();
    saves.schedule(7);
    void saves.flush();
    await settle();
    const pauses: number[] = [];
    for (let i = 0; i < 7; i++) {
      sent.at(-1)!.fail();
      await settle();
      let waited = 0;
      const before = sent.length;
      while (sent.length === before) {
        await vi.advanceTimersByTimeAsync(250);
        waited += 250;
      }
      pauses.push(waited);
    }
    expect(pauses).toEqual([1000, 2000, 4000, 8000, 16000, 30000, 30000]);
    expect(saves.failed).toBe(true);

    sent.at(-1)!.fail();
    await settle();
    const before = sent.length;
    retryFailedSaves();
    await settle();
    expect(sent.length).toBe(before + 1);
    sent.at(-1)!.ok();
    await settle();
    expect([saves.failed, saves.unsaved, states.at(-1)]).toEqual([false, null, "saved"]);
    expect(new Set(sent.map((s) => s.value))).toEqual(new Set([7]));
  });

  it("sends a change made after a failure in place of the failed one, the pause starting anew", async () => {
    const { saves, sent, settle } = harness();
    saves.schedule(1);
    void saves.flush();
    await settle();
    sent[0]!.fail();
    await settle();
    saves.schedule(2);
    await vi.advanceTimersByTimeAsync(1000);
    expect(sent.map((s) => s.value)).toEqual([1, 2]);
    sent[1]!.fail();
    await settle();
    // Two failures in a row: the next try waits 2 s.
    await vi.advanceTimersByTimeAsync(1999);
    expect(sent).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(sent.map((s) => s.value)).toEqual([1, 2, 2]);
  });

  it("ends on a failure that says the thing is gone, and after `end`, sending nothing more", async () => {
    for (const how of ["gone", "end"] as const) {
      const { saves, sent, states, settle } = harness();
      saves.schedule(1);
      void saves.flush();
    await settle();
      if (how === "gone") sent[0]!.fail(new Error("gone"));
      else {
        saves.end();
        sent[0]!.fail();
      }
      await settle();
      saves.schedule(2);
      await vi.advanceTimersByTimeAsync(120_000);
      retryFailedSaves();
      await settle();
      expect([sent.length, saves.unsaved, saves.busy, states.at(-1)]).toEqual([1, null, false, "saved"]);
    }
  });

  it("keeps what is unsaved when the page hides, never a keeper's null", () => {
    const store = new Map<string, string>([["old", "1"]]);
    const kv = { getItem: (k: string) => store.get(k) ?? null, setItem: (k: string, v: string) => void store.set(k, v), removeItem: (k: string) => void store.delete(k) };
    let full = false;
    const maybeFull = { ...kv, setItem: (k: string, v: string) => (full ? (() => { throw new DOMException("full", "QuotaExceededError"); })() : kv.setItem(k, v)) };
    let value: unknown = { drawn: [1, 2] };
    const end = keepWhenPageHides("board", () => value, maybeFull);
    const endNull = keepWhenPageHides("old", () => null, maybeFull);
    keepAll();
    expect(Object.fromEntries(store)).toEqual({ old: "1", board: '{"drawn":[1,2]}' });
    value = null;
    store.delete("board");
    keepAll();
    expect(store.has("board")).toBe(false);
    // A full storage loses only what does not fit.
    value = "x";
    full = true;
    expect(() => keepAll()).not.toThrow();
    end();
    endNull();
  });
});
