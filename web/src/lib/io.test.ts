import { describe, expect, it, vi } from "vitest";
import { z } from "zod";
import { askMainWindow, answerOpens, type ChannelLike } from "./channel";
import { WriteQueues } from "./queues";
import { errorText, request, RequestError, withScope } from "./request";
import { SeenWatch, isUnseen, type Timers } from "./seen";
import {
  HOOKS_NOTICE_DISMISSED, LEGACY_WORKSPACE, eventCardFoldsKey, legacyModel, readBoolean, removeLegacyEntry,
  type KeyValueStore,
} from "./storage";

describe("error text rule", () => {
  it.each([
    ["GET", "/api/sessions", 500, "Internal Server Error", '{"error":"boom"}', "boom"],
    ["PUT", "/api/favorites/x", 500, "Internal Server Error", "<html>", "PUT /api/favorites/x: 500 Internal Server Error"],
    ["GET", "/api/sessions", 404, "Not Found", '{"message":"x"}', "/api/sessions: 404 Not Found"],
    ["DELETE", "/api/claude-code-hooks", 409, "Conflict", '{"error":7}', "DELETE /api/claude-code-hooks: 409 Conflict"],
    ["POST", "/api/seen", 400, "Bad Request", '["error"]', "POST /api/seen: 400 Bad Request"],
  ])("%s %s %i", (method, url, status, statusText, body, text) => {
    expect(errorText(method, url, status, statusText, body)).toBe(text);
  });
});

describe("request helper", () => {
  const answer = (status: number, body: string, statusText = "") =>
    vi.fn(async (_url: string, _init: RequestInit) => new Response(body, { status, statusText }));

  it("sends JSON only with a body and validates the answer", async () => {
    const fetcher = answer(200, '{"n":1}');
    await expect(request("/a", { method: "POST", body: { x: 1 }, schema: z.object({ n: z.number() }), fetcher })).resolves.toEqual({ n: 1 });
    expect(fetcher.mock.calls[0]![1]).toMatchObject({ method: "POST", headers: { "content-type": "application/json" }, body: '{"x":1}' });
    const bare = answer(200, "");
    await request("/b", { method: "PUT", fetcher: bare });
    expect(bare.mock.calls[0]![1].headers).toBeUndefined();
    expect(bare.mock.calls[0]![1].body).toBeUndefined();
  });

  it.each([
    ["an error answer", answer(503, "", "Service Unavailable"), "/api/x: 503 Service Unavailable"],
    ["a body that does not validate", answer(200, '{"n":"one"}'), "/api/x: unexpected answer at n"],
    ["a body that is not JSON", answer(200, "nope"), "/api/x: not JSON"],
  ])("fails on %s", async (_name, fetcher, text) => {
    const p = request("/api/x", { schema: z.object({ n: z.number() }), fetcher });
    await expect(p).rejects.toBeInstanceOf(RequestError);
    await expect(p).rejects.toThrow(text);
  });

  it("adds the scope only when there is one", () => {
    expect(withScope("/api/sessions", null)).toBe("/api/sessions");
    expect(withScope("/api/search/messages?q=a", "a/b")).toBe("/api/search/messages?q=a&scope=a%2Fb");
  });
});

describe("write queues", () => {
  it("runs writes of a key one after another and lets fetches wait", async () => {
    const q = new WriteQueues();
    const log: string[] = [];
    let release!: () => void;
    const first = q.run("layouts:s", () => new Promise<void>((r) => (release = () => { log.push("w1"); r(); })));
    const second = q.run("layouts:s", async () => { log.push("w2"); throw new Error("fails"); });
    const other = q.run("board:b", async () => { log.push("other"); });
    const fetched = q.drained("layouts:s").then(() => log.push("fetch"));
    await other;
    expect(log).toEqual(["other"]);
    release();
    await first;
    await expect(second).rejects.toThrow("fails");
    await fetched;
    expect(log).toEqual(["other", "w1", "w2", "fetch"]);
    await q.drained("nothing-queued");
  });
});

describe("seen rule", () => {
  it.each([
    [{ lastActivityAt: "2026-01-02T00:00:00Z" }, true],
    [{ seenAt: null, lastActivityAt: "2026-01-02T00:00:00Z" }, true],
    [{ seenAt: "2026-01-01T00:00:00Z", lastActivityAt: "2026-01-02T00:00:00Z" }, true],
    [{ seenAt: "2026-01-02T00:00:00Z", lastActivityAt: "2026-01-02T00:00:00Z" }, false],
    [{ seenAt: "2026-01-03T00:00:00Z", lastActivityAt: "2026-01-02T00:00:00Z" }, false],
  ])("unseen %j: %s", (s, expected) => {
    expect(isUnseen(s)).toBe(expected);
  });

  // A fake clock: timers fire when advanced past their due time.
  function clock() {
    let now = 0;
    let next = 1;
    const due = new Map<number, { at: number; fn: () => void }>();
    const timers: Timers = {
      set: (fn, ms) => { due.set(next, { at: now + ms, fn }); return next++; },
      clear: (h) => { due.delete(h as number); },
    };
    const advance = (ms: number) => {
      now += ms;
      for (const [h, t] of [...due]) if (t.at <= now) { due.delete(h); t.fn(); }
    };
    return { timers, advance };
  }

  const all = { visibleShare: 0.5, focused: true, unseen: true };
  it.each([
    ["all hold for 2 s", [[0, all], [2000, {}]], 1],
    ["1,999 ms is not enough", [[0, all], [1999, {}]], 0],
    ["less than half visible", [[0, { ...all, visibleShare: 0.49 }], [5000, {}]], 0],
    ["window without focus", [[0, { ...all, focused: false }], [5000, {}]], 0],
    ["already seen", [[0, { ...all, unseen: false }], [5000, {}]], 0],
    ["a blur restarts the wait", [[0, all], [1500, { focused: false }], [0, { focused: true }], [1500, {}], [500, {}]], 1],
    ["scrolling within the visible range keeps the wait", [[0, all], [1000, { visibleShare: 0.9 }], [1000, {}]], 1],
    ["hidden before the end", [[0, all], [1000, { visibleShare: 0 }], [5000, {}]], 0],
  ] as [string, [number, object][], number][])("%s", (_name, steps, marks) => {
    const { timers, advance } = clock();
    const markSeen = vi.fn();
    const watch = new SeenWatch(markSeen, timers);
    for (const [wait, change] of steps) {
      advance(wait);
      if (Object.keys(change).length > 0) watch.update(change);
    }
    expect(markSeen).toHaveBeenCalledTimes(marks);
  });
});

class MemoryStore implements KeyValueStore {
  readonly map = new Map<string, string>();
  getItem(k: string) { return this.map.get(k) ?? null; }
  setItem(k: string, v: string) { this.map.set(k, v); }
  removeItem(k: string) { this.map.delete(k); }
}

describe("browser storage", () => {
  it.each([["true", true], ["false", false], ["1", false], ["{", false], [null, false]])("flag %j -> %s", (raw, value) => {
    const store = new MemoryStore();
    if (raw !== null) store.setItem(HOOKS_NOTICE_DISMISSED, raw);
    expect(readBoolean(store, HOOKS_NOTICE_DISMISSED)).toBe(value);
  });

  it("names the folds key by scope, or none", () => {
    expect(eventCardFoldsKey(null)).toBe("quillow:event-card-folds:none");
    expect(eventCardFoldsKey("a/b")).toBe("quillow:event-card-folds:a/b");
  });

  it("reads a scope's legacy model and removes entries until the key goes", () => {
    const store = new MemoryStore();
    const model = { version: 1, root: { type: "tabset", id: "main", tabs: [] } };
    store.setItem(LEGACY_WORKSPACE, JSON.stringify({ state: { layouts: { "a/b": { model }, "c/d": { model: 3 } } }, version: 2 }));
    expect(legacyModel(store, "a/b")).toEqual(model);
    expect(legacyModel(store, "x/y")).toBeUndefined();
    removeLegacyEntry(store, "a/b");
    expect(JSON.parse(store.getItem(LEGACY_WORKSPACE)!)).toEqual({ state: { layouts: { "c/d": { model: 3 } } }, version: 2 });
    removeLegacyEntry(store, "c/d");
    expect(store.getItem(LEGACY_WORKSPACE)).toBeNull();
    store.setItem(LEGACY_WORKSPACE, "not json");
    expect(legacyModel(store, "a/b")).toBeUndefined();
  });
});

describe("main-window channel", () => {
  // Two ends of one channel, delivering asynchronously like BroadcastChannel.
  function pair(): [ChannelLike, ChannelLike] {
    const listeners: [Set<(e: { data: unknown }) => void>, Set<(e: { data: unknown }) => void>] = [new Set(), new Set()];
    const end = (mine: number): ChannelLike => ({
      postMessage: (data) => { for (const fn of listeners[1 - mine]!) queueMicrotask(() => fn({ data })); },
      addEventListener: (_t, fn) => listeners[mine]!.add(fn),
      removeEventListener: (_t, fn) => listeners[mine]!.delete(fn),
    });
    return [end(0), end(1)];
  }

  it("is answered by the main window", async () => {
    const [popup, main] = pair();
    const shown: string[] = [];
    answerOpens(main, (h) => shown.push(h));
    await expect(askMainWindow(popup, "/sessions/x?tab=sessions", "id-1")).resolves.toBe(true);
    expect(shown).toEqual(["/sessions/x?tab=sessions"]);
  });

  it("gives up after the wait without a main window", async () => {
    const [popup] = pair();
    await expect(askMainWindow(popup, "/", "id-2", 20)).resolves.toBe(false);
  });

  it("ignores answers for other requests and malformed opens", async () => {
    const [popup, main] = pair();
    const shown: string[] = [];
    answerOpens(main, (h) => shown.push(h));
    main.addEventListener("message", () => main.postMessage({ type: "opened", id: "someone-else" }));
    popup.postMessage({ type: "open", id: "z", href: "https://elsewhere.example/" });
    await expect(askMainWindow(popup, "/", "id-3", 50)).resolves.toBe(true);
    expect(shown).toEqual(["/"]);
  });
});
