// The right side of the main window: the shown layout's workspace, saved on
// every change and kept in step with other pages that show the same layout.
import { useQueryClient } from "@tanstack/react-query";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useLocation } from "react-router";
import { toast } from "sonner";
import type { Layout, Layouts, SessionsPayload } from "../contract/records";
import { listen } from "../api/events";
import { api } from "../api/client";
import { pageId } from "../api/page";
import { layoutsCache, layoutsQuery, payloadQuery, scopeText, useLayouts } from "../api/queries";
import type { useAddress } from "../app/useAddress";
import { parseRoute, sessionPath } from "../lib/address";
import { parseDrop } from "../lib/drop";
import { shownOk } from "../lib/limits";
import { layoutsQueueKey, writeQueues } from "../lib/queues";
import { RequestError } from "../lib/request";
import { ancestors, layoutFor, recentLayouts, shownLayout } from "../layouts/list";
import { addTabAfter, EMPTY_MODEL, normalize, pathOf, sameModel, shownAddress, tabCount, tabHref, type Model } from "../layouts/model";
import { keepSaver, LayoutSaver, takeKeptChange, type KeptChange } from "../layouts/saver";
import { forget, keepWhenPageHides, UNSAVED_LAYOUT } from "../lib/kept";
import { arrived, arrivingAt, openThroughLayouts, setItemOpener, setShown, useShownMap } from "../layouts/shown";
import { useSwitchLayout } from "../layouts/useLayoutActions";
import { WorkspaceCtx, type WorkspaceContext } from "./context";
import { Dock, type DockHandle } from "./Dock";
import { artifactPath } from "../lib/address";
import { artifactId } from "../lib/links";
import "./workspace.css";
import { useDark } from "../ui/useDark";

const WORKSPACE_TEXTS = {
  emptyTitle: "Pick a session or an artifact on the left",
  emptyText: "Or drag one here. It opens in a tab; drag it to a tab's edge later to see two side by side.",
  dropHere: "Drop to open it here",
  saveFailed: "Could not save the layout",
  notSavedYet: "The last change is not saved yet; it is tried again.",
} as const;

/** Two page addresses are the same when their paths and parameters are. */
function sameAddress(a: string, b: string): boolean {
  const norm = (x: string) => {
    const [path, query = ""] = x.split("?");
    const params = new URLSearchParams(query);
    params.sort();
    return `${path}?${params.toString()}`;
  };
  return norm(a) === norm(b);
}

interface Props {
  address: ReturnType<typeof useAddress>;
  payload: SessionsPayload | undefined;
}

interface WorkspaceProps extends Props {
  /** The sessions could not be read: no scope, so no layout, is known. */
  payloadFailed: boolean;
}

export function Workspace({ address, payload, payloadFailed }: WorkspaceProps) {
  const scopeKey = payload ? scopeText(payload) : null;
  const layoutsQuery = useLayouts(address.scope, scopeKey);
  const shownMap = useShownMap();
  const data = layoutsQuery.data;

  // The shown layout: chosen once per scope, then changed only by switching
  // (or when it is deleted elsewhere).
  useEffect(() => {
    if (scopeKey === null || data === undefined || layoutsQuery.isFetching) return;
    const current = shownMap.get(scopeKey);
    if (current !== undefined && data.layouts.some((l) => l.id === current)) return;
    const pick = shownLayout(data.layouts, data.lastUsed, recentLayouts(sessionStorage, scopeKey));
    if (pick) setShown(scopeKey, pick.id);
  }, [scopeKey, data, shownMap, layoutsQuery.isFetching]);

  const shownId = scopeKey !== null ? (shownMap.get(scopeKey) ?? null) : null;
  const layout = data?.layouts.find((l) => l.id === shownId);
  const location = useLocation();
  const here = location.pathname + location.search;
  const pending = scopeKey !== null ? arrivingAt(scopeKey) : undefined;
  const waiting = pending !== undefined && sameAddress(here, pending) === false;
  useEffect(() => {
    if (scopeKey === null || pending === undefined) return;
    if (!waiting) {
      arrived(scopeKey);
      return;
    }
    // A navigation that never lands must not hide the workspace for good.
    const t = setTimeout(() => arrived(scopeKey), 1000);
    return () => clearTimeout(t);
  }, [scopeKey, pending, waiting]);

  // Without the sessions no scope, so no layout, is known: the page still
  // offers the empty workspace's text (and a drop simply navigates).
  if (payloadFailed) {
    return (
      <main className="workspace" aria-label="Workspace">
        <EmptyWorkspace scope={address.scope} navigate={(h) => address.navigate(h)} />
      </main>
    );
  }
  // The layouts could not be read or made, and none is on its way: what the
  // user opens is shown all the same, in a workspace of this page alone.
  const noLayout = layoutsQuery.isError || (data !== undefined && data.layouts.length === 0 && !layoutsQuery.isFetching);
  if (scopeKey !== null && !waiting && layout === undefined && noLayout) {
    return <LayoutWorkspace key={`${scopeKey}|`} address={address} payload={payload} layout={null} layouts={NO_LAYOUTS} scopeKey={scopeKey} />;
  }
  if (scopeKey === null || layout === undefined || waiting) {
    return <main className="workspace" aria-label="Workspace" aria-busy={layoutsQuery.isPending} />;
  }
  return (
    <LayoutWorkspace key={`${scopeKey}|${layout.id}`} address={address} payload={payload} layout={layout} layouts={data!} scopeKey={scopeKey} />
  );
}

interface LayoutProps extends Props {
  /** The stored layout shown; null for a workspace kept by this page
   * alone, which is never saved. */
  layout: Layout | null;
  layouts: Layouts;
  scopeKey: string;
}

const NO_LAYOUTS: Layouts = { lastUsed: null, layouts: [] };
const PAGE_LAYOUT: Layout = { createdAt: "", id: "", keepOutOfShelf: false, model: EMPTY_MODEL, name: "", savedBy: null, shown: null, version: 0 };

function LayoutWorkspace({ address, payload, layout: stored, layouts, scopeKey }: LayoutProps) {
  const layout = stored ?? PAGE_LAYOUT;
  const qc = useQueryClient();
  const location = useLocation();
  const here = location.pathname + location.search;
  const hereRef = useRef(here);
  hereRef.current = here;
  const { navigate, scope } = address;
  const dark = useDark();
  const switchTo = useSwitchLayout(scope, scopeKey);

  // A change this layout's page could not save before it went away comes
  // back here, and is saved again.
  const [kept] = useState(() => (stored !== null ? takeKeptChange(stored) : null));
  const model = useRef<Model>(kept ? normalize(kept.model) : normalize(layout.model));
  const [hasTabs, setHasTabs] = useState(() => tabCount(model.current) > 0);
  const dock = useRef<DockHandle | null>(null);
  const layoutsRef = useRef(layouts);
  layoutsRef.current = layouts;
  const payloadRef = useRef(payload);
  payloadRef.current = payload;

  const saver = useMemo(
    () =>
      new LayoutSaver(
        {
          send: () => {
            const shown = tabHref(hereRef.current);
            return writeQueues.run(layoutsQueueKey(scopeKey), () =>
              api.saveLayoutModel(layout.id, model.current, shownOk(shown) ? shown : null, scope),
            );
          },
          // The layout was deleted meanwhile: nothing to tell, nothing to
          // try again.
          gone: (e) => e instanceof RequestError && e.status === 404,
          onState: (state) => {
            const toastId = `layout-save:${layout.id}`;
            if (state === "failed") toast.error(WORKSPACE_TEXTS.saveFailed, { id: toastId, description: WORKSPACE_TEXTS.notSavedYet, duration: Infinity });
            if (state === "saved") {
              toast.dismiss(toastId);
              forget(UNSAVED_LAYOUT + layout.id);
            }
          },
        },
        layout.version,
      ),
    // One saver for the life of this layout's workspace.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [],
  );
  const setCached = useCallback(
    (id: string, m: Model, shown?: string | null) => layoutsCache(qc, scopeKey).change(id, { model: m, ...(shown !== undefined ? { shown } : {}) }),
    [qc, scopeKey],
  );

  useEffect(() => {
    if (stored === null) return;
    const forgetSaver = keepSaver(layout.id, saver);
    const unkeep = keepWhenPageHides(UNSAVED_LAYOUT + layout.id, () => {
      const change = saver.unsaved;
      return change === null ? null : ({ pageId, base: saver.version, model: change.model, shown: change.shown } satisfies KeptChange);
    });
    if (kept) {
      setCached(layout.id, model.current, kept.shown);
      saver.schedule({ model: model.current, shown: kept.shown });
      void saver.flush();
    }
    return () => {
      forgetSaver();
      // A save that fails from here on is still tried again, and kept
      // should the page go away before it succeeds.
      void saver.flush().then(() => {
        if (!saver.busy) unkeep();
      });
    };
    // The layout is the same for the life of this workspace.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [saver]);

  const onChange = useCallback(
    (m: Model) => {
      model.current = m;
      setHasTabs(tabCount(m) > 0);
      if (stored === null) return;
      const shown = tabHref(hereRef.current);
      setCached(layout.id, m, shownOk(shown) ? shown : null);
      saver.schedule({ model: m, shown });
    },
    [layout.id, stored, saver, setCached],
  );

  // Another page saved this layout: take its model when it is newer and this
  // page has nothing of its own to save.
  useEffect(
    () =>
      listen("layout-saved", (e) => {
        if (e.savedBy === pageId || e.layoutId !== layout.id || !saver.wantsFetch(e.version)) return;
        void (async () => {
          await writeQueues.drained(layoutsQueueKey(scopeKey));
          const fresh = await qc.fetchQuery({ ...layoutsQuery(scope, scopeKey), staleTime: 0 }).catch(() => null);
          const stored = fresh?.layouts.find((l) => l.id === layout.id);
          if (!stored || !saver.take(stored.version)) return;
          const m = normalize(stored.model);
          if (sameModel(m, model.current)) return;
          model.current = m;
          setHasTabs(tabCount(m) > 0);
          if (dock.current) dock.current.apply(m);
          else if (tabCount(m) > 0 && pathOf(hereRef.current) === "/") navigate(shownAddress(m, stored.shown) ?? "/", { replace: true });
        })();
      }),
    [layout.id, saver, qc, scope, scopeKey, navigate],
  );

  // Opening an item from the sidebar, the palette or the main-window channel
  // prefers a layout that already holds it or its ancestors.
  useEffect(() => {
    setItemOpener((target) => {
      const path = pathOf(target);
      const route = parseRoute(path);
      const sessions = new Map((payloadRef.current?.sessions ?? []).map((s) => [s.id, s]));
      const paths = route.kind === "session" ? [...ancestors(route.id, sessions).map(sessionPath), path] : [path];
      const found = layoutFor(layoutsRef.current.layouts, layout.id, paths);
      if (found && found.layout.id !== layout.id) {
        void saver.flush();
        switchTo(found.layout, layout.id, target);
        return true;
      }
      return false;
    });
    return () => setItemOpener(null);
  }, [layout.id, saver, switchTo]);

  // A session started in Claude Code goes beside the tab of the session it
  // came from.
  useEffect(
    () =>
      listen("session-started", (e) => {
        if (`${e.scope.accountId}/${e.scope.orgId}` !== scopeKey) return;
        void (async () => {
          const fresh = await qc.fetchQuery({ ...payloadQuery(scope), staleTime: 0 }).catch(() => undefined);
          const sessions = new Map((fresh ?? payloadRef.current)?.sessions.map((s) => [s.id, s]) ?? []);
          const started = sessions.get(e.sessionId);
          const href = sessionPath(e.sessionId) + (scope ? `?scope=${encodeURIComponent(scope)}` : "");
          const found =
            started?.parent != null
              ? layoutFor(layoutsRef.current.layouts, layout.id, [...ancestors(e.sessionId, sessions), e.sessionId].map(sessionPath))
              : null;
          if (found && found.layout.id !== layout.id) {
            const other = normalize(found.layout.model);
            const next = addTabAfter(other, href, found.path, false);
            if (next === other) return;
            setCached(found.layout.id, next);
            await writeQueues
              .run(layoutsQueueKey(scopeKey), () => api.saveLayoutModel(found.layout.id, next, found.layout.shown, scope))
              .catch((err) => {
                if (!(err instanceof RequestError && err.status === 404)) toast.error(WORKSPACE_TEXTS.saveFailed);
              });
            return;
          }
          if (dock.current) dock.current.addBeside(href, found?.path ?? null);
          else navigate(href);
        })();
      }),
    [qc, scope, scopeKey, layout.id, navigate, setCached],
  );

  const route = parseRoute(location.pathname);
  const tabAddress = route.kind === "session" || route.kind === "artifact" || route.kind === "board";
  const showDock = tabAddress || (location.pathname === "/" && hasTabs);

  // On "/" a layout with tabs opens at its shown address.
  useEffect(() => {
    if (location.pathname === "/" && hasTabs) {
      const to = shownAddress(model.current, kept ? kept.shown : layout.shown);
      if (to) navigate(to, { replace: true });
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [location.pathname, hasTabs]);

  const ctx: WorkspaceContext = useMemo(
    () => ({
      payload,
      scope,
      address: here,
      navigate: (h) => navigate(h),
      open: (h) => {
        if (!openThroughLayouts(h)) navigate(h);
      },
      closeTab: (path) => dock.current?.close(path),
    }),
    [payload, scope, here, navigate],
  );

  return (
    <WorkspaceCtx.Provider value={ctx}>
      <main className="workspace" aria-label="Workspace">
        {showDock ? (
          <Dock
            initial={model.current}
            address={here}
            dark={dark}
            navigate={(h, replace) => navigate(h, { replace: replace ?? false })}
            onChange={onChange}
            handle={dock}
          />
        ) : (
          <EmptyWorkspace scope={scope} navigate={(h) => navigate(h)} />
        )}
      </main>
    </WorkspaceCtx.Provider>
  );
}

function EmptyWorkspace({ scope, navigate }: { scope: string | null; navigate: (href: string) => void }) {
  const [over, setOver] = useState(false);
  const accepts = (e: React.DragEvent) => e.dataTransfer.types.includes("text/uri-list");
  return (
    <div
      className="workspace-empty"
      data-drop-over={over || undefined}
      onDragOver={(e) => {
        if (!accepts(e)) return;
        e.preventDefault();
        e.dataTransfer.dropEffect = "copy";
        setOver(true);
      }}
      onDragLeave={() => setOver(false)}
      onDrop={(e) => {
        setOver(false);
        const [first] = parseDrop(e.dataTransfer.getData("text/uri-list"), e.dataTransfer.getData("text/plain"));
        if (!first) return;
        e.preventDefault();
        const path = first.kind === "session" ? sessionPath(first.id) : artifactPath(artifactId(first.url));
        navigate(path + (scope ? `?scope=${encodeURIComponent(scope)}` : ""));
      }}
    >
      {over ? (
        <p className="workspace-empty-title">{WORKSPACE_TEXTS.dropHere}</p>
      ) : (
        <>
          <p className="workspace-empty-title">{WORKSPACE_TEXTS.emptyTitle}</p>
          <p className="workspace-empty-text">{WORKSPACE_TEXTS.emptyText}</p>
        </>
      )}
    </div>
  );
}
