// Query keys, one helper per resource, and what the change events and the
// payload writes refresh. The other refreshes are where they happen: the
// readers of a running session's conversation and of a sent comment's reply
// poll, a layout write reads the layouts again (queries.ts), and the main
// window reads the payload again when a session starts in its scope.
import type { QueryClient, QueryFilters } from "@tanstack/react-query";
import { RefreshGate } from "./refreshGate";

export const keys = {
  payload: (scope: string | null) => ["sessions", scope ?? "claude-desktop"] as const,
  conversation: (sessionId: string) => ["sessions", "conversation", sessionId] as const,
  reply: (commentId: string, sentAt: string) => ["sessions", "reply", commentId, sentAt] as const,
  layouts: (scope: string) => ["layouts", scope] as const,
  boardContent: (scope: string | null, boardId: string) => ["board-content", scope ?? "claude-desktop", boardId] as const,
  messageHits: (url: string, revision: number) => ["message-hits", url, revision] as const,
};

const gates = new WeakMap<QueryClient, RefreshGate>();

function gateOf(qc: QueryClient): RefreshGate {
  let gate = gates.get(qc);
  if (gate === undefined) {
    const shown = (hash: string) => {
      const q = qc.getQueryCache().get(hash);
      return q !== undefined && q.isActive() ? q : undefined;
    };
    // Asked with cancelRefetch off, a query on its way hands back that fetch
    // instead of starting another.
    gate = new RefreshGate({
      inFlight: (hash) => {
        const q = qc.getQueryCache().get(hash);
        return q?.state.fetchStatus === "fetching" ? q.fetch(undefined, { cancelRefetch: false }) : null;
      },
      start: (hash) => shown(hash)?.fetch(undefined, { cancelRefetch: false }) ?? Promise.resolve(),
    });
    gates.set(qc, gate);
  }
  return gate;
}

/** Marks the matching queries out of date and fetches those on screen
 * again, one fetch at a time per query (see RefreshGate): a fetch on its
 * way is never restarted. The others fetch when next shown. */
export function refresh(qc: QueryClient, filters: QueryFilters): Promise<void> {
  void qc.invalidateQueries({ ...filters, refetchType: "none" });
  const gate = gateOf(qc);
  const shown = qc.getQueryCache().findAll({ ...filters, type: "active" });
  return Promise.all(shown.map((q) => gate.request(q.queryHash))).then(() => undefined);
}

/** Cancels the fetches of the matching queries, and the refreshes asked to
 * follow them, ahead of an optimistic change of their cached copy. */
export function cancelRefreshes(qc: QueryClient, filters: QueryFilters): Promise<void> {
  const gate = gateOf(qc);
  for (const q of qc.getQueryCache().findAll(filters)) gate.drop(q.queryHash);
  return qc.cancelQueries(filters);
}

/** "changed": the payload, every conversation and reply, and the layouts. */
export function onChanged(qc: QueryClient): void {
  void refresh(qc, { queryKey: ["sessions"] });
  void refresh(qc, { queryKey: ["layouts"] });
}

/** Another page saved a layout. */
export function onLayoutSaved(qc: QueryClient): void {
  void refresh(qc, { queryKey: ["layouts"] });
}

/** Another page saved a board's scene. */
export function onBoardScene(qc: QueryClient, boardId: string): void {
  void refresh(qc, { predicate: (q) => q.queryKey[0] === "board-content" && q.queryKey[2] === boardId });
}

/** After a favorite, seen, hooks, comment or board write (not after pin, show,
 * layout or scene writes). */
export function afterPayloadWrite(qc: QueryClient, scope: string | null): Promise<void> {
  return refresh(qc, { queryKey: keys.payload(scope) });
}
