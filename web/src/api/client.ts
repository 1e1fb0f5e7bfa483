// The routes of the sessions payload, conversations, favorites, seen, the
// hooks switch, message search and layouts: one wrapper per route, each
// answer validated against the contract. The session pane's writes (pin,
// show, comments) are in session/data.ts and the board routes in
// boards/api.ts, in the chunks of the code that calls them; the reply route
// is in reply.ts.
import { ConversationPage, Layout, Layouts, LayoutVersion, MessageHits, SessionsPayload } from "../contract/records";
import { request, withScope } from "../lib/request";
import { pageId } from "./page";

const layoutAt = (id: string) => `/api/layouts/${encodeURIComponent(id)}`;

export const api = {
  payload: (scope: string | null, signal?: AbortSignal) =>
    request(withScope("/api/sessions", scope), { schema: SessionsPayload, signal }),

  /** One page of a session's conversation: the newest, or the one before
   * the cursor `before`. */
  conversation: (sessionId: string, before: string | null, signal?: AbortSignal) =>
    request(`/api/sessions/${encodeURIComponent(sessionId)}/conversation${before !== null ? `?before=${encodeURIComponent(before)}` : ""}`, {
      schema: ConversationPage,
      signal,
    }),

  favorite: (sessionId: string, on: boolean, scope: string | null) =>
    request(withScope(`/api/favorites/${encodeURIComponent(sessionId)}`, scope), { method: on ? "PUT" : "DELETE" }),

  seen: (sessionIds: string[], scope: string | null) =>
    request(withScope("/api/seen", scope), { method: "POST", body: { sessionIds } }),

  hooks: (on: boolean) => request("/api/claude-code-hooks", { method: on ? "PUT" : "DELETE" }),

  messageSearchUrl: (q: string, scope: string | null) =>
    withScope(`/api/search/messages?q=${encodeURIComponent(q)}`, scope),

  messageHits: (url: string, signal?: AbortSignal) => request(url, { schema: MessageHits, signal }),

  layouts: (scope: string | null, signal?: AbortSignal) =>
    request(withScope("/api/layouts", scope), { schema: Layouts, signal }),

  seedLayouts: (scope: string | null, model: unknown) =>
    request(withScope("/api/layouts/default", scope), {
      method: "POST",
      body: model === undefined ? {} : { model },
      schema: Layouts,
    }),

  createLayout: (body: { name: string; model?: unknown; shown?: string | null; keepOutOfShelf?: boolean }, scope: string | null) =>
    request(withScope("/api/layouts", scope), { method: "POST", body, schema: Layout }),

  changeLayout: (id: string, body: { name: string } | { keepOutOfShelf: boolean }, scope: string | null) =>
    request(withScope(layoutAt(id), scope), { method: "PATCH", body, schema: Layout }),

  removeLayout: (id: string, scope: string | null) => request(withScope(layoutAt(id), scope), { method: "DELETE" }),

  saveLayoutModel: (id: string, model: unknown, shown: string | null, scope: string | null) =>
    request(withScope(`${layoutAt(id)}/model`, scope), {
      method: "PUT",
      body: { model, shown, clientId: pageId },
      schema: LayoutVersion,
    }),

  useLayout: (id: string, scope: string | null) => request(withScope(`${layoutAt(id)}/use`, scope), { method: "POST" }),
};
