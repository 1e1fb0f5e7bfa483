// Query keys, one helper per resource, and what the change events and the
// payload writes refresh. The other refreshes are where they happen: the
// readers of a running session's conversation and of a sent comment's reply
// poll, a layout write reads the layouts again (queries.ts), and the main
// window reads the payload again when a session starts in its scope.
import type { QueryClient } from "@tanstack/react-query";

export const keys = {
  payload: (scope: string | null) => ["sessions", scope ?? "claude-desktop"] as const,
  conversation: (sessionId: string) => ["sessions", "conversation", sessionId] as const,
  reply: (commentId: string, sentAt: string) => ["sessions", "reply", commentId, sentAt] as const,
  layouts: (scope: string) => ["layouts", scope] as const,
  boardContent: (scope: string | null, boardId: string) => ["board-content", scope ?? "claude-desktop", boardId] as const,
  messageHits: (url: string, revision: number) => ["message-hits", url, revision] as const,
};

/** "changed": the payload, every conversation and reply, and the layouts. */
export function onChanged(qc: QueryClient): void {
  void qc.invalidateQueries({ queryKey: ["sessions"] });
  void qc.invalidateQueries({ queryKey: ["layouts"] });
}

/** Another page saved a layout. */
export function onLayoutSaved(qc: QueryClient): void {
  void qc.invalidateQueries({ queryKey: ["layouts"] });
}

/** Another page saved a board's scene. */
export function onBoardScene(qc: QueryClient, boardId: string): void {
  void qc.invalidateQueries({ predicate: (q) => q.queryKey[0] === "board-content" && q.queryKey[2] === boardId });
}

/** After a favorite, seen, hooks, comment or board write (not after pin, show,
 * layout or scene writes). */
export function afterPayloadWrite(qc: QueryClient, scope: string | null): Promise<void> {
  return qc.invalidateQueries({ queryKey: keys.payload(scope) });
}
