// The reply to a sent comment, as the comments window reads it; the comment
// writes are the session pane's (resolve with its undo, edit, send, delete).
import { useQuery } from "@tanstack/react-query";
import { keys } from "../api/keys";
import { SessionMessageReply } from "../contract/records";
import { request, RequestError, withScope } from "../lib/request";

const path = (id: string) => `/api/comments/${encodeURIComponent(id)}`;

export const commentApi = {
  reply: async (id: string, scope: string | null, signal?: AbortSignal) => {
    try {
      return await request(withScope(`${path(id)}/reply`, scope), { schema: SessionMessageReply, signal });
    } catch (e) {
      if (e instanceof RequestError && e.status === 404) return null;
      throw e;
    }
  },
};

/** The reply to a sent comment; polled while it is still being written. */
export function useReply(commentId: string, sentAt: string | null, running: boolean, scope: string | null) {
  return useQuery({
    queryKey: keys.reply(commentId, sentAt ?? ""),
    enabled: sentAt !== null,
    queryFn: ({ signal }) => commentApi.reply(commentId, scope, signal),
    refetchInterval: (q) => (q.state.data?.latest && running ? 2_000 : false),
  });
}
