// A sent comment's reply: one request, one cache entry and one poll rule for
// every view that shows it (the session pane and the comments window share
// the entry, so they must agree on how it refreshes).
import { queryOptions, useQuery } from "@tanstack/react-query";
import { SessionMessageReply, type SessionStatus } from "../contract/records";
import { request, RequestError, withScope, type Fetcher } from "../lib/request";
import { keys } from "./keys";

export const REPLY_POLL_MS = 2_000;

/** Whether a reply is polled: while its last answer said latest and the session runs. */
export function pollsReply(answer: SessionMessageReply | null | undefined, status: SessionStatus | undefined): boolean {
  return answer?.latest === true && status === "running";
}

/** The reply to a sent comment; null when there is none yet (a 404). */
export async function fetchReply(scope: string | null, commentId: string, signal?: AbortSignal, fetcher?: Fetcher): Promise<SessionMessageReply | null> {
  try {
    return await request(withScope(`/api/comments/${encodeURIComponent(commentId)}/reply`, scope), { schema: SessionMessageReply, signal, fetcher });
  } catch (e) {
    if (e instanceof RequestError && e.status === 404) return null;
    throw e;
  }
}

/** The reply's query: asked for only once the comment was sent, never retried,
 * polled by `pollsReply`. */
export function replyQuery(scope: string | null, commentId: string, sentAt: string | null, status: SessionStatus | undefined) {
  return queryOptions({
    queryKey: keys.reply(commentId, sentAt ?? ""),
    enabled: sentAt !== null,
    queryFn: ({ signal }) => fetchReply(scope, commentId, signal),
    refetchInterval: (q) => (pollsReply(q.state.data, status) ? REPLY_POLL_MS : false),
    retry: false,
  });
}

export function useReply(scope: string | null, commentId: string, sentAt: string | null, status: SessionStatus | undefined) {
  return useQuery(replyQuery(scope, commentId, sentAt, status));
}
