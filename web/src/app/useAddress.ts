// The current address, read through the router, and the navigations of the
// main window.
import { useCallback, useMemo } from "react";
import { useLocation, useNavigate } from "react-router";
import { artifactPath, href, parseQuery, parseRoute, sessionPath, type Tab } from "../lib/address";
import { artifactId } from "../lib/links";
import { openThroughLayouts } from "../layouts/shown";
import { SHOW_LIST } from "./narrowView";

/** Opens an item in the layout that holds it, else here. */
function openItem(to: string, navigate: (to: string) => void): void {
  if (!openThroughLayouts(to)) navigate(to);
}

export function useAddress() {
  const location = useLocation();
  const navigate = useNavigate();
  const route = useMemo(() => parseRoute(location.pathname), [location.pathname]);
  const query = useMemo(() => parseQuery(location.search, route), [location.search, route]);
  const scope = query.scope;

  const openSession = useCallback(
    (id: string, extra: Record<string, string> = {}) =>
      openItem(href(sessionPath(id), scope, { tab: query.tab === "artifacts" ? "sessions" : query.tab, ...extra }), navigate),
    [navigate, scope, query.tab],
  );
  const openArtifact = useCallback(
    (url: string) => openItem(href(artifactPath(artifactId(url)), scope, { tab: "artifacts" }), navigate),
    [navigate, scope],
  );
  const switchList = useCallback(
    (tab: Tab) => navigate(href(location.pathname, scope, { tab }), { state: SHOW_LIST }),
    [navigate, scope, location.pathname],
  );
  const switchScope = useCallback((next: string | null) => navigate(href("/", next)), [navigate]);

  return { route, query, scope, navigate, openSession, openArtifact, switchList, switchScope };
}
