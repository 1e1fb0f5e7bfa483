// The reads and writes of the session and artifact panes: the conversation
// pages, pin and show, and the comment writes.
import { useInfiniteQuery, usePrefetchInfiniteQuery, useQueryClient } from "@tanstack/react-query";
import { useCallback, useEffect } from "react";
import { toast } from "sonner";
import { Comment, SessionMessage, type ItemTarget } from "../contract/records";
import { afterPayloadWrite } from "../api/keys";
import { conversationQuery, optimisticPayload } from "../api/queries";
import { request, withScope } from "../lib/request";

const POLL_MS = 2000;

export function useConversation(sessionId: string, running: boolean) {
  // Asked for while the pane is being drawn rather than once it is on the
  // page, so the newest page is on its way while the pane mounts.
  usePrefetchInfiniteQuery(conversationQuery(sessionId));
  return useInfiniteQuery({ ...conversationQuery(sessionId), refetchInterval: running ? POLL_MS : false });
}

const messagePath = (sessionId: string, messageId: string) =>
  `/api/sessions/${encodeURIComponent(sessionId)}/messages/${encodeURIComponent(messageId)}`;

export const paneApi = {
  pin: (sessionId: string, messageId: string, pinned: boolean) =>
    request(`${messagePath(sessionId, messageId)}/pin`, { method: "PUT", body: { pinned } }),
  show: (sessionId: string, messageId: string) => request(`${messagePath(sessionId, messageId)}/show`, { method: "PUT" }),
  addComment: (scope: string | null, body: { target: ItemTarget; body: string; files?: { name: string; data: string }[] }) =>
    request(withScope("/api/comments", scope), { method: "POST", body, schema: Comment }),
  changeComment: (scope: string | null, id: string, body: { body: string } | { resolved: boolean }) =>
    request(withScope(`/api/comments/${encodeURIComponent(id)}`, scope), { method: "PATCH", body, schema: Comment }),
  deleteComment: (scope: string | null, id: string) =>
    request(withScope(`/api/comments/${encodeURIComponent(id)}`, scope), { method: "DELETE" }),
  send: (scope: string | null, id: string) =>
    request(withScope(`/api/comments/${encodeURIComponent(id)}/send`, scope), { method: "PUT", schema: SessionMessage }),
};

const COMMENT_TEXTS = {
  addFailed: "Could not add the comment",
  saveFailed: "Could not save the comment",
  changeFailed: "Could not change the comment",
  deleteFailed: "Could not delete the comment",
  deleted: "Comment deleted",
  undo: "Undo",
  resolvedToast: (n: number, resolved: boolean) => `${n === 1 ? "Comment" : `${n} comments`} ${resolved ? "resolved" : "reopened"}`,
} as const;

const UNDO_MS = 8000;
let pendingUndo: { run: () => void; toastId: string | number; until: number } | null = null;

/** Command-Z (Control-Z) outside text fields undoes the last resolve or
 * reopen while its toast is shown. */
export function useUndoKey() {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key.toLowerCase() !== "z" || e.shiftKey || e.altKey || !(e.metaKey || e.ctrlKey)) return;
      const t = e.target as HTMLElement | null;
      if (t && (t.isContentEditable || ["INPUT", "TEXTAREA", "SELECT"].includes(t.tagName))) return;
      const u = pendingUndo;
      if (u === null || Date.now() > u.until) return;
      e.preventDefault();
      toast.dismiss(u.toastId);
      pendingUndo = null;
      u.run();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
}

export function useCommentWrites(scope: string | null) {
  const qc = useQueryClient();
  const refresh = useCallback(() => afterPayloadWrite(qc, scope), [qc, scope]);

  /** Optimistic resolve or reopen of some comments, with an Undo toast. */
  const setResolved = useCallback(
    async (ids: readonly string[], resolved: boolean, undoable = true): Promise<void> => {
      const now = new Date().toISOString();
      const set = new Set(ids);
      const done = await optimisticPayload(
        qc,
        scope,
        (p) => ({
          ...p,
          comments: p.comments.map((c) => {
            if (!set.has(c.id)) return c;
            if (resolved) return { ...c, resolvedAt: now };
            const { resolvedAt: _r, ...rest } = c;
            return rest;
          }),
        }),
        () => Promise.all(ids.map((id) => paneApi.changeComment(scope, id, { resolved }))),
        COMMENT_TEXTS.changeFailed,
      );
      if (done && undoable) {
        const run = () => void setResolved(ids, !resolved, false);
        const toastId = toast.success(COMMENT_TEXTS.resolvedToast(ids.length, resolved), {
          duration: UNDO_MS,
          action: { label: COMMENT_TEXTS.undo, onClick: () => { pendingUndo = null; run(); } },
        });
        pendingUndo = { run, toastId, until: Date.now() + UNDO_MS };
      }
    },
    [qc, scope],
  );

  const edit = useCallback(
    async (id: string, body: string): Promise<boolean> => {
      try {
        await paneApi.changeComment(scope, id, { body });
        return true;
      } catch (e) {
        toast.error(COMMENT_TEXTS.saveFailed, { description: (e as Error).message });
        return false;
      } finally {
        void refresh();
      }
    },
    [scope, refresh],
  );

  const remove = useCallback(
    async (id: string) => {
      try {
        await paneApi.deleteComment(scope, id);
        toast.success(COMMENT_TEXTS.deleted);
      } catch (e) {
        toast.error(COMMENT_TEXTS.deleteFailed, { description: (e as Error).message });
      } finally {
        void refresh();
      }
    },
    [scope, refresh],
  );

  const send = useCallback(
    async (id: string) => {
      try {
        await paneApi.send(scope, id);
      } catch (e) {
        toast.error((e as Error).message);
      } finally {
        void refresh();
      }
    },
    [scope, refresh],
  );

  const add = useCallback(
    async (target: ItemTarget, body: string, files: { name: string; data: string }[], andSend: boolean): Promise<boolean> => {
      let created: Comment;
      try {
        created = await paneApi.addComment(scope, { target, body, ...(files.length > 0 ? { files } : {}) });
      } catch (e) {
        toast.error(COMMENT_TEXTS.addFailed, { description: (e as Error).message });
        return false;
      } finally {
        void refresh();
      }
      if (andSend) await send(created.id);
      return true;
    },
    [scope, refresh, send],
  );

  return { setResolved, edit, remove, send, add };
}
