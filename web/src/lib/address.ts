// The page's addresses and their query parameters.
import { ARTIFACT_ID_PATTERN, SESSION_ID_PATTERN } from "./links";

export type Tab = "needs-you" | "running" | "sessions" | "artifacts";
const TABS: readonly Tab[] = ["needs-you", "running", "sessions", "artifacts"];

export type Route =
  | { kind: "main" }
  | { kind: "session"; id: string }
  | { kind: "artifact"; id: string }
  | { kind: "comments" }
  | { kind: "events" }
  | { kind: "boards" }
  | { kind: "board"; id: string }
  | { kind: "unknown" };

const SCOPE_PATTERN =
  /^[0-9a-f]{8}-(?:[0-9a-f]{4}-){3}[0-9a-f]{12}\/[0-9a-f]{8}-(?:[0-9a-f]{4}-){3}[0-9a-f]{12}$/u;
const UUID_PATTERN = /^[0-9a-fA-F]{8}-(?:[0-9a-fA-F]{4}-){3}[0-9a-fA-F]{12}$/u;

export function parseRoute(pathname: string): Route {
  if (pathname === "/") return { kind: "main" };
  if (pathname === "/comments") return { kind: "comments" };
  if (pathname === "/events") return { kind: "events" };
  if (pathname === "/boards") return { kind: "boards" };
  const m = /^\/(sessions|artifacts|boards)\/([^/]+)$/u.exec(pathname);
  if (m) {
    let id: string;
    try {
      id = decodeURIComponent(m[2]!);
    } catch {
      return { kind: "unknown" };
    }
    if (m[1] === "sessions" && SESSION_ID_PATTERN.test(id)) return { kind: "session", id };
    if (m[1] === "artifacts" && ARTIFACT_ID_PATTERN.test(id)) return { kind: "artifact", id };
    if (m[1] === "boards" && UUID_PATTERN.test(id)) return { kind: "board", id };
  }
  return { kind: "unknown" };
}

interface Query {
  scope: string | null;
  tab: Tab;
  message: string | null;
  prompt: string | null;
  at: string | null;
}

const arrivalOk = (v: string | null) => (v !== null && v.length >= 1 && Array.from(v).length <= 100 ? v : null);

/** Reads the query: invalid values are dropped; the default list is
 * "artifacts" on an artifact address and "sessions" elsewhere. */
export function parseQuery(search: string, route: Route): Query {
  const params = new URLSearchParams(search);
  const scope = params.get("scope");
  const tab = params.get("tab") as Tab | null;
  const at = params.get("at");
  return {
    scope: scope !== null && SCOPE_PATTERN.test(scope) ? scope : null,
    tab: tab !== null && TABS.includes(tab) ? tab : route.kind === "artifact" ? "artifacts" : "sessions",
    message: arrivalOk(params.get("message")),
    prompt: arrivalOk(params.get("prompt")),
    at: at !== null && !Number.isNaN(Date.parse(at)) ? at : null,
  };
}

/** A page address with the scope kept and, when given, the list. */
export function href(path: string, scope: string | null, extra: Record<string, string> = {}): string {
  const params = new URLSearchParams();
  if (scope !== null) params.set("scope", scope);
  for (const [k, v] of Object.entries(extra)) params.set(k, v);
  const q = params.toString();
  return q ? `${path}?${q}` : path;
}

export const sessionPath = (id: string) => `/sessions/${encodeURIComponent(id)}`;
export const artifactPath = (artifactIdText: string) => `/artifacts/${encodeURIComponent(artifactIdText)}`;

interface Popup {
  path: string;
  name: string;
  width: number;
  height: number;
}

export const POPUPS = {
  boards: { path: "/boards", name: "quillow-boards", width: 1280, height: 860 },
  comments: { path: "/comments", name: "quillow-comments", width: 1040, height: 860 },
  events: { path: "/events", name: "quillow-events", width: 1040, height: 860 },
} as const satisfies Record<string, Popup>;

export const MAIN_WINDOW_NAME = "quillow";

/** The window name a page sets for itself at start: a popup's own name on
 * the three popup paths, the main window's everywhere else (one board is a
 * tab of the main window). */
export function windowNameOf(route: Route): string {
  if (route.kind === "boards") return POPUPS.boards.name;
  if (route.kind === "comments") return POPUPS.comments.name;
  if (route.kind === "events") return POPUPS.events.name;
  return MAIN_WINDOW_NAME;
}

export function popupFeatures(p: Popup): string {
  return `popup,width=${p.width},height=${p.height}`;
}

export function isPopup(route: Route): boolean {
  return route.kind === "comments" || route.kind === "events" || route.kind === "boards";
}
