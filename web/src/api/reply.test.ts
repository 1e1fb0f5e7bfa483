import { describe, expect, it, vi } from "vitest";
import type { SessionMessageReply, SessionStatus } from "../contract/records";
import { fetchReply, pollsReply, replyQuery, REPLY_POLL_MS } from "./reply";

const latest: SessionMessageReply = { latest: true, message: null };
const older: SessionMessageReply = { latest: false, message: null };

describe("reply poll rule", () => {
  it.each([
    ["latest while running", latest, "running", true],
    ["latest while waiting", latest, "waiting", false],
    ["latest, status unknown yet", latest, undefined, false],
    ["no longer latest", older, "running", false],
    ["no reply", null, "running", false],
    ["no answer yet", undefined, "running", false],
  ] as [string, SessionMessageReply | null | undefined, SessionStatus | undefined, boolean][])("%s", (_name, answer, status, polls) => {
    expect(pollsReply(answer, status)).toBe(polls);
  });
});

describe("reply query", () => {
  const interval = (status: SessionStatus | undefined, data: SessionMessageReply | null | undefined) => {
    const every = replyQuery(null, "c1", "2026-01-01T00:00:00Z", status).refetchInterval;
    return typeof every === "function" ? every({ state: { data } } as never) : every;
  };

  it("polls by the rule, every two seconds", () => {
    expect(interval("running", latest)).toBe(REPLY_POLL_MS);
    expect(interval("idle", latest)).toBe(false);
    expect(interval("running", older)).toBe(false);
    expect(interval("running", undefined)).toBe(false);
  });

  it("is keyed by comment and sent time, waits for the send, and is never retried", () => {
    const sent = replyQuery("a/b", "c1", "2026-01-01T00:00:00Z", "running");
    expect(sent.queryKey).toEqual(["sessions", "reply", "c1", "2026-01-01T00:00:00Z"]);
    expect(sent.enabled).toBe(true);
    expect(sent.retry).toBe(false);
    expect(replyQuery("a/b", "c1", null, "running").enabled).toBe(false);
  });
});

describe("reply request", () => {
  const answer = (status: number, body: string) => vi.fn(async (_url: string, _init: RequestInit) => new Response(body, { status }));

  it("asks the comment's reply route in the scope", async () => {
    const fetcher = answer(200, '{"latest":true,"message":null}');
    await expect(fetchReply("a/b", "c 1", undefined, fetcher)).resolves.toEqual(latest);
    expect(fetcher.mock.calls[0]![0]).toBe("/api/comments/c%201/reply?scope=a%2Fb");
  });

  it("takes a 404 as no reply and any other failure as an error", async () => {
    await expect(fetchReply(null, "c1", undefined, answer(404, '{"error":"no reply"}'))).resolves.toBeNull();
    await expect(fetchReply(null, "c1", undefined, answer(500, '{"error":"boom"}'))).rejects.toThrow("boom");
  });
});
