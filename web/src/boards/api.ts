// The board routes, the board content query and the board writes.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useCallback } from "react";
import { toast } from "sonner";
import { z } from "zod";
import { afterPayloadWrite, keys } from "../api/keys";
import { Board, BoardFile, BoardScene, SceneVersion } from "../contract/records";
import { boardQueueKey, writeQueues } from "../lib/queues";
import { request, withScope } from "../lib/request";

const path = (id: string) => `/api/boards/${encodeURIComponent(id)}`;

export const boardApi = {
  create: (name: string, scope: string | null) => request(withScope("/api/boards", scope), { method: "POST", body: { name }, schema: Board }),
  rename: (id: string, name: string, scope: string | null) => request(withScope(path(id), scope), { method: "PATCH", body: { name }, schema: Board }),
  remove: (id: string, scope: string | null) => request(withScope(path(id), scope), { method: "DELETE" }),
  scene: (id: string, scope: string | null, signal?: AbortSignal) => request(withScope(`${path(id)}/scene`, scope), { schema: BoardScene, signal }),
  files: (id: string, scope: string | null, signal?: AbortSignal) => request(withScope(`${path(id)}/files`, scope), { schema: z.array(BoardFile), signal }),
  putFile: (id: string, file: BoardFile, scope: string | null) =>
    request(withScope(`${path(id)}/files/${encodeURIComponent(file.id)}`, scope), { method: "PUT", body: file }),
  /** Saves a scene whose body (see sceneBody.ts) is already written out. */
  putScene: (id: string, body: Blob, scope: string | null) =>
    request(withScope(`${path(id)}/scene`, scope), {
      method: "PUT",
      schema: SceneVersion,
      fetcher: (url, init) => fetch(url, { ...init, headers: { "content-type": "application/json" }, body }),
    }),
};

export interface BoardContent {
  scene: BoardScene;
  files: BoardFile[];
}

/** A board's scene and files; fetched anew whenever a view mounts, dropped
 * when none uses it, and never ahead of the page's own pending save. */
export function useBoardContent(id: string, scope: string | null) {
  return useQuery({
    queryKey: keys.boardContent(scope, id),
    queryFn: async ({ signal }): Promise<BoardContent> => {
      await writeQueues.drained(boardQueueKey(id));
      const [scene, files] = await Promise.all([boardApi.scene(id, scope, signal), boardApi.files(id, scope, signal)]);
      return { scene, files };
    },
    gcTime: 0,
    refetchOnMount: "always",
    // The editor reconciles another page's scene element by element; matching
    // a large scene against the one fetched before would only cost time.
    structuralSharing: false,
  });
}

/** Create, rename and delete, each refreshing the payload. */
export function useBoardWrites(scope: string | null) {
  const qc = useQueryClient();
  const wrap = useCallback(
    async <T,>(write: () => Promise<T>, failure: string, success?: string): Promise<T | null> => {
      try {
        const result = await write();
        if (success) toast.success(success);
        return result;
      } catch (e) {
        toast.error(failure, { description: (e as Error).message });
        return null;
      } finally {
        void afterPayloadWrite(qc, scope);
      }
    },
    [qc, scope],
  );
  return {
    create: (name: string) => wrap(() => boardApi.create(name, scope), "Could not create the board"),
    rename: (id: string, name: string) => wrap(() => boardApi.rename(id, name, scope), "Could not rename the board"),
    remove: (id: string) => wrap(() => boardApi.remove(id, scope).then(() => true), "Could not delete the board", "Board deleted"),
  };
}
