// The routes this page calls, each validated against the contract.
import { Layouts, MessageHits, SessionsPayload } from "../contract/records";
import { request, withScope } from "../lib/request";

export const api = {
  payload: (scope: string | null, signal?: AbortSignal) =>
    request(withScope("/api/sessions", scope), { schema: SessionsPayload, signal }),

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

  useLayout: (id: string, scope: string | null) =>
    request(withScope(`/api/layouts/${encodeURIComponent(id)}/use`, scope), { method: "POST" }),
};
