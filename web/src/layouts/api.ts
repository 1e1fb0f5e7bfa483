// The layout routes this page writes to.
import { Layout, LayoutVersion } from "../contract/records";
import { pageId } from "../api/page";
import { request, withScope } from "../lib/request";

const at = (id: string) => `/api/layouts/${encodeURIComponent(id)}`;

export const layoutsApi = {
  create: (scope: string | null, body: { name: string; model?: unknown; shown?: string | null; keepOutOfShelf?: boolean }) =>
    request(withScope("/api/layouts", scope), { method: "POST", body, schema: Layout }),

  change: (scope: string | null, id: string, body: { name: string } | { keepOutOfShelf: boolean }) =>
    request(withScope(at(id), scope), { method: "PATCH", body, schema: Layout }),

  remove: (scope: string | null, id: string) => request(withScope(at(id), scope), { method: "DELETE" }),

  saveModel: (scope: string | null, id: string, model: unknown, shown: string | null) =>
    request(withScope(`${at(id)}/model`, scope), {
      method: "PUT",
      body: { model, shown, clientId: pageId },
      schema: LayoutVersion,
    }),

  use: (scope: string | null, id: string) => request(withScope(`${at(id)}/use`, scope), { method: "POST" }),
};
