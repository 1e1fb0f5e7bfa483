// React hooks over the query cache: reads, the optimistic writes and the live
// updates. Server state lives here and nowhere else.
import { keepPreviousData, queryOptions, useIsMutating, useMutation, useQuery, useQueryClient, type QueryClient } from "@tanstack/react-query";
import { useCallback, useEffect, useRef } from "react";
import { toast } from "sonner";
import type { Layouts, SessionsPayload } from "../contract/records";
import { messageSearchable } from "../lib/limits";
import { layoutsQueueKey, writeQueues } from "../lib/queues";
import { LEGACY_WORKSPACE, legacyModel, removeLegacyEntry } from "../lib/storage";
import { api } from "./client";
import { listen } from "./events";
import { afterPayloadWrite, keys, onBoardScene, onChanged, onLayoutSaved } from "./keys";
import { pageId } from "./page";
import { TEXTS } from "./texts";

export function scopeText(payload: Pick<SessionsPayload, "scope">): string {
  return `${payload.scope.accountId}/${payload.scope.orgId}`;
}

function payloadQuery(scope: string | null) {
  return queryOptions({
    queryKey: keys.payload(scope),
    queryFn: ({ signal }) => api.payload(scope, signal),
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

function layoutsQuery(scope: string | null, payloadScope: string | null, asked?: Promise<Layouts>) {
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

type Patch = (p: SessionsPayload) => SessionsPayload;

/** An optimistic change of the payload: cancel its fetches, patch the cached
 * copy, send; on failure put the copy back and toast; refresh either way. */
async function optimistic(qc: QueryClient, scope: string | null, patch: Patch, send: () => Promise<unknown>, failure: string) {
  const key = keys.payload(scope);
  await qc.cancelQueries({ queryKey: key });
  const before = qc.getQueryData<SessionsPayload>(key);
  if (before !== undefined) qc.setQueryData(key, patch(before));
  try {
    await send();
  } catch (e) {
    if (before !== undefined) qc.setQueryData(key, before);
    toast.error(failure, { description: (e as Error).message });
  } finally {
    void afterPayloadWrite(qc, scope);
  }
}

export function useFavorite(scope: string | null) {
  const qc = useQueryClient();
  return useCallback(
    (sessionId: string, on: boolean) =>
      optimistic(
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
    if (sessionIds.length === 0) return Promise.resolve();
    const now = new Date().toISOString();
    const ids = new Set(sessionIds);
    return optimistic(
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

/** Message hits for the palette's text; the previous hits stay shown while
 * a new text is fetched. */
export function useMessageHits(text: string, scope: string | null, revision: number, enabled: boolean) {
  const q = text.trim();
  const url = api.messageSearchUrl(q, scope);
  return useQuery({
    queryKey: keys.messageHits(url, revision),
    enabled: enabled && messageSearchable(q),
    queryFn: ({ signal }) => api.messageHits(url, signal),
    staleTime: 10_000,
    gcTime: 10_000,
    placeholderData: keepPreviousData,
  });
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
