// The comment routes the comments window uses, and its reads and writes over
// the query cache.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useCallback } from "react";
import { toast } from "sonner";
import { afterPayloadWrite, keys } from "../api/keys";
import { Comment, SessionMessage, SessionMessageReply, type SessionsPayload } from "../contract/records";
import { request, RequestError, withScope } from "../lib/request";

const path = (id: string) => `/api/comments/${encodeURIComponent(id)}`;

export const commentApi = {
  change: (id: string, change: { body: string } | { resolved: boolean }, scope: string | null) =>
    request(withScope(path(id), scope), { method: "PATCH", body: change, schema: Comment }),
  remove: (id: string, scope: string | null) => request(withScope(path(id), scope), { method: "DELETE" }),
  send: (id: string, scope: string | null) => request(withScope(`${path(id)}/send`, scope), { method: "PUT", schema: SessionMessage }),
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

export const UNDO_MS = 8_000;

/** Resolving and reopening: optimistic, with an undo toast. */
export function useResolve(scope: string | null) {
  const qc = useQueryClient();
  const apply = useCallback(
    async (ids: string[], resolved: boolean, offerUndo: boolean) => {
      const key = keys.payload(scope);
      await qc.cancelQueries({ queryKey: key });
      const before = qc.getQueryData<SessionsPayload>(key);
      const now = new Date().toISOString();
      if (before) {
        qc.setQueryData<SessionsPayload>(key, {
          ...before,
          comments: before.comments.map((c) => (ids.includes(c.id) ? { ...c, resolvedAt: resolved ? now : null } : c)),
        });
      }
      try {
        await Promise.all(ids.map((id) => commentApi.change(id, { resolved }, scope)));
        if (offerUndo) {
          const what = ids.length === 1 ? "Comment" : `${ids.length} comments`;
          toast.success(`${what} ${resolved ? "resolved" : "reopened"}`, {
            duration: UNDO_MS,
            action: { label: "Undo", onClick: () => void apply(ids, !resolved, false) },
          });
        }
      } catch (e) {
        if (before) qc.setQueryData(key, before);
        toast.error("Could not change the comment", { description: (e as Error).message });
      } finally {
        void afterPayloadWrite(qc, scope);
      }
    },
    [qc, scope],
  );
  return apply;
}
