// The queries of the payload, the layouts, conversations and message hits
// (key, request and how each refreshes) with the hooks that read them, the
// optimistic writes, and the cache updates the page makes of the layouts it
// changes. A sent comment's reply has its query in reply.ts, beside its poll
// rule; the board content's is with the board code (boards/api.ts), which
// loads only with a board. Which event or write refreshes what: keys.ts.
import {
  infiniteQueryOptions, keepPreviousData, queryOptions, useIsMutating, useMutation, useQuery, useQueryClient,
  type QueryClient, type QueryKey,
} from "@tanstack/react-query";
import { useCallback, useEffect, useRef } from "react";
import { toast } from "sonner";
import type { Layout, Layouts, SessionsPayload } from "../contract/records";
import { messageSearchable } from "../lib/limits";
import { layoutsQueueKey, writeQueues } from "../lib/queues";
import { retryFailedSaves } from "../lib/saves";
import { LEGACY_WORKSPACE, legacyModel, removeLegacyEntry } from "../lib/storage";
import { sweepWithPayload } from "../boards/copies";
import { api } from "./client";
import { listen, listenReconnects } from "./events";
import { afterPayloadWrite, cancelRefreshes, keys, onBoardScene, onChanged, onLayoutSaved, refresh } from "./keys";
import { pageId } from "./page";
import { TEXTS } from "./texts";

export function scopeText(payload: Pick<SessionsPayload, "scope">): string {
  return `${payload.scope.accountId}/${payload.scope.orgId}`;
}

export function payloadQuery(scope: string | null) {
  return queryOptions({
    queryKey: keys.payload(scope),
    queryFn: async ({ signal }) => {
      const askedAt = Date.now();
      const payload = await api.payload(scope, signal);
      // What pages kept of boards that are gone goes with them.
      sweepWithPayload(payload, askedAt);
      return payload;
    },
  });
}

export function usePayload(scope: string | null) {
  return useQuery(payloadQuery(scope));
}

/** Starts the scope's payload request ahead of the first reader, which then
 * takes it over instead of asking again. The scope's layouts are asked for
 * at the same time rather than after the payload has named the scope; their
 * query takes that answer over in the same way. */
export function prefetchPayload(qc: QueryClient, scope: string | null): void {
  // With no legacy workspace in this browser an empty list is seeded with
  // the default at once, as the query would once the payload is here.
  const layouts = api
    .layouts(scope)
    .then((l) => (l.layouts.length > 0 || localStorage.getItem(LEGACY_WORKSPACE) !== null ? l : seedLayouts(scope, undefined)));
  // A failure reaches the layouts' readers through their query.
  layouts.catch(() => undefined);
  qc.fetchQuery(payloadQuery(scope)).then(
    (payload) => qc.prefetchQuery(layoutsQuery(scope, scopeText(payload), layouts)),
    () => undefined,
  );
}

/** The layouts of the scope; an empty list is seeded once from the legacy
 * workspace key of this browser. */
export function useLayouts(scope: string | null, payloadScope: string | null) {
  return useQuery(layoutsQuery(scope, payloadScope));
}

/** `scope` is the page's scope parameter, `payloadScope` the scope the
 * payload named ("account/org"): the layouts are keyed by the latter. */
export function layoutsQuery(scope: string | null, payloadScope: string | null, asked?: Promise<Layouts>) {
  // An answer asked for ahead serves the first fetch only.
  let ahead = asked;
  return queryOptions({
    queryKey: keys.layouts(payloadScope ?? "none"),
    enabled: payloadScope !== null,
    queryFn: async ({ signal }): Promise<Layouts> => {
      await writeQueues.drained(layoutsQueueKey(payloadScope!));
      const first = ahead;
      ahead = undefined;
      const layouts = await (first ?? api.layouts(scope, signal));
      if (layouts.layouts.length > 0) return layouts;
      const seeded = await seedLayouts(scope, legacyModel(localStorage, payloadScope!));
      removeLegacyEntry(localStorage, payloadScope!);
      return seeded;
    },
  });
}

/** Makes the scope's first layout. It is a write, so its failure is told
 * (once, however often the layouts are read again meanwhile); the workspace
 * then works without a stored layout. */
async function seedLayouts(scope: string | null, model: unknown): Promise<Layouts> {
  try {
    return await api.seedLayouts(scope, model);
  } catch (e) {
    toast.error(TEXTS.layoutsChangeFailed((e as Error).message), { id: "layouts-seed-failed" });
    throw e;
  }
}

/** An optimistic write: cancel the fetches of the data, change the cached
 * copy at once, send; on failure put the copy back and tell `failed`;
 * refresh the data either way. Resolves to whether the write went through. */
async function optimistic<T>(qc: QueryClient, key: QueryKey, patch: (data: T) => T, send: () => Promise<unknown>, failed: (e: Error) => void): Promise<boolean> {
  await cancelRefreshes(qc, { queryKey: key });
  const before = qc.getQueryData<T>(key);
  if (before !== undefined) qc.setQueryData(key, patch(before));
  try {
    await send();
    return true;
  } catch (e) {
    if (before !== undefined) qc.setQueryData(key, before);
    failed(e as Error);
    return false;
  } finally {
    void refresh(qc, { queryKey: key });
  }
}

/** An optimistic write of the payload; its failure toasts `failure` with
 * the error's text, in place of an earlier toast of the same failure (the
 * seen rule tries again while a pane stays on screen). */
export function optimisticPayload(
  qc: QueryClient,
  scope: string | null,
  patch: (p: SessionsPayload) => SessionsPayload,
  send: () => Promise<unknown>,
  failure: string,
): Promise<boolean> {
  return optimistic(qc, keys.payload(scope), patch, send, (e) => toast.error(failure, { id: failure, description: e.message }));
}

/** The cache updates of one scope's layouts for the page's own writes,
 * shown before the server's answer is read again. */
export function layoutsCache(qc: QueryClient, scopeKey: string) {
  const key = keys.layouts(scopeKey);
  const update = (f: (layouts: Layout[]) => Layout[]) =>
    qc.setQueryData<Layouts>(key, (old) => (old ? { ...old, layouts: f(old.layouts) } : old));
  const changed = (id: string, fields: Partial<Layout>) => (ls: Layout[]) => ls.map((l) => (l.id === id ? { ...l, ...fields } : l));
  return {
    /** A layout this page made. */
    add: (layout: Layout) => update((ls) => [...ls.filter((l) => l.id !== layout.id), layout]),
    /** A layout this page deleted. */
    remove: (id: string) => update((ls) => ls.filter((l) => l.id !== id)),
    /** A change of one layout this page made. */
    change: (id: string, fields: Partial<Layout>) => update(changed(id, fields)),
    /** An optimistic change of one layout. */
    write: (id: string, fields: Partial<Layout>, send: () => Promise<unknown>, failed: (e: Error) => void) =>
      optimistic<Layouts>(qc, key, (old) => ({ ...old, layouts: changed(id, fields)(old.layouts) }), send, failed),
    refresh: () => refresh(qc, { queryKey: key }),
  };
}

export function useFavorite(scope: string | null) {
  const qc = useQueryClient();
  return useCallback(
    (sessionId: string, on: boolean) =>
      optimisticPayload(
        qc,
        scope,
        (p) => ({ ...p, sessions: p.sessions.map((s) => (s.id === sessionId ? { ...s, favorite: on } : s)) }),
        () => api.favorite(sessionId, on, scope),
        TEXTS.favoriteFailed,
      ),
    [qc, scope],
  );
}

export function useMarkSeen(scope: string | null) {
  const qc = useQueryClient();
  return useCallback((sessionIds: string[]) => {
    if (sessionIds.length === 0) return Promise.resolve(true);
    const now = new Date().toISOString();
    const ids = new Set(sessionIds);
    return optimisticPayload(
      qc,
      scope,
      (p) => ({ ...p, sessions: p.sessions.map((s) => (ids.has(s.id) ? { ...s, seenAt: now } : s)) }),
      () => api.seen(sessionIds, scope),
      TEXTS.seenFailed,
    );
  }, [qc, scope]);
}

const HOOKS_MUTATION = ["claude-code-hooks"];

/** Whether a hooks switch is running anywhere in the page. */
export function useHooksSwitching(): boolean {
  return useIsMutating({ mutationKey: HOOKS_MUTATION }) > 0;
}

export function useHooksSwitch(scope: string | null) {
  const qc = useQueryClient();
  return useMutation({
    mutationKey: HOOKS_MUTATION,
    mutationFn: (on: boolean) => api.hooks(on),
    onSuccess: (_d, on) => {
      if (on) toast.success(TEXTS.hooksOn, { description: TEXTS.hooksOnDescription });
      else toast.success(TEXTS.hooksOff);
    },
    onError: (e) => toast.error(TEXTS.hooksFailed, { description: e.message }),
    onSettled: () => afterPayloadWrite(qc, scope),
  });
}

/** A session's conversation, page by page from the newest: never retried,
 * and polled by its reader while the session runs. */
export function conversationQuery(sessionId: string) {
  return infiniteQueryOptions({
    queryKey: keys.conversation(sessionId),
    initialPageParam: null as string | null,
    queryFn: ({ pageParam, signal }) => api.conversation(sessionId, pageParam, signal),
    getNextPageParam: (last) => last.earlier ?? undefined,
    retry: false,
  });
}

function messageHitsQuery(url: string, revision: number, enabled: boolean) {
  return queryOptions({
    queryKey: keys.messageHits(url, revision),
    enabled,
    queryFn: ({ signal }) => api.messageHits(url, signal),
    staleTime: 10_000,
    gcTime: 10_000,
    placeholderData: keepPreviousData,
  });
}

/** Message hits for the palette's text; the previous hits stay shown while
 * a new text is fetched. */
export function useMessageHits(text: string, scope: string | null, revision: number, enabled: boolean) {
  const q = text.trim();
  return useQuery(messageHitsQuery(api.messageSearchUrl(q, scope), revision, enabled && messageSearchable(q)));
}

/** Keeps the cache current from the event stream. `onSessionStarted` is
 * given only by the main window. */
export function useLiveUpdates(onSessionStarted?: (scope: string, sessionId: string) => void) {
  const qc = useQueryClient();
  // The handler changes with the page's scope; the subscription should not,
  // or events would be missed while it is renewed.
  const started = useRef(onSessionStarted);
  started.current = onSessionStarted;
  const mainWindow = onSessionStarted !== undefined;
  useEffect(() => {
    const offs = [
      listen("changed", () => onChanged(qc)),
      // The server may be back: saves that failed are tried again now. Not
      // on its own "changed", which comes with every change of the sessions:
      // a save it keeps refusing would go out again with each.
      listenReconnects(retryFailedSaves),
      listen("layout-saved", (e) => {
        if (e.savedBy !== pageId) onLayoutSaved(qc);
      }),
      listen("board-scene", (e) => {
        if (e.savedBy !== pageId) onBoardScene(qc, e.boardId);
      }),
    ];
    if (mainWindow) {
      offs.push(listen("session-started", (e) => started.current?.(`${e.scope.accountId}/${e.scope.orgId}`, e.sessionId)));
    }
    return () => offs.forEach((off) => off());
  }, [qc, mainWindow]);
}
