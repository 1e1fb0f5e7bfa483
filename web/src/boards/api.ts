// The board routes, the board content query and the board writes.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useCallback } from "react";
import { toast } from "sonner";
import { z } from "zod";
import { afterPayloadWrite, keys } from "../api/keys";
import { Board, BoardFile, BoardScene, Scene, SceneElementsItem, SceneVersion } from "../contract/records";
import { boardQueueKey, writeQueues } from "../lib/queues";
import { request, RequestError, withScope } from "../lib/request";
import { boardGone, copiesRestored } from "./copies";
import type { SceneElement } from "./model";

const path = (id: string) => `/api/boards/${encodeURIComponent(id)}`;

/** A board's scene whose elements are checked one by one afterwards (see
 * `checkElements`). */
const SceneAnswer = BoardScene.extend({ scene: Scene.extend({ elements: z.array(z.unknown()) }) });

export const boardApi = {
  create: (name: string, scope: string | null) => request(withScope("/api/boards", scope), { method: "POST", body: { name }, schema: Board }),
  rename: (id: string, name: string, scope: string | null) => request(withScope(path(id), scope), { method: "PATCH", body: { name }, schema: Board }),
  remove: (id: string, scope: string | null) => request(withScope(path(id), scope), { method: "DELETE" }),
  sceneAnswer: (id: string, scope: string | null, signal?: AbortSignal) => request(withScope(`${path(id)}/scene`, scope), { schema: SceneAnswer, signal }),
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

/** The elements the open editor of a board holds, by board. */
const held = new Map<string, () => readonly SceneElement[]>();

/** Lets the board's content take the editor's own elements for those it
 * holds unchanged; returns the function that ends it. */
export function holdElements(boardId: string, elements: () => readonly SceneElement[]): () => void {
  held.set(boardId, elements);
  return () => {
    if (held.get(boardId) === elements) held.delete(boardId);
  };
}

/** A scene's elements, each checked against the contract but those at the
 * same version and version nonce as an element the editor holds: these are
 * the editor's own objects, checked when they came in, and what the answer
 * holds for them is never used. Throws the error of an answer that does not
 * validate. */
export function checkElements(elements: readonly unknown[], holding: readonly SceneElement[], url: string): SceneElementsItem[] {
  const byId = new Map<string, SceneElement>();
  for (const e of holding) byId.set(e.id, e);
  return elements.map((e, i) => {
    if (typeof e === "object" && e !== null) {
      const { id, version, versionNonce } = e as Record<string, unknown>;
      const own = typeof id === "string" ? byId.get(id) : undefined;
      if (own !== undefined && typeof version === "number" && own.version === version && own.versionNonce === versionNonce) return own as SceneElementsItem;
    }
    const parsed = SceneElementsItem.safeParse(e);
    if (!parsed.success) {
      const where = ["scene", "elements", i, ...(parsed.error.issues[0]?.path ?? [])].join(".");
      throw new RequestError(`${url}: unexpected answer at ${where}`, 200);
    }
    return parsed.data;
  });
}

/** A board's scene and files; fetched anew whenever a view mounts, dropped
 * when none uses it, and never ahead of the page's own pending save. */
export function useBoardContent(id: string, scope: string | null) {
  return useQuery({
    queryKey: keys.boardContent(scope, id),
    queryFn: async ({ signal }): Promise<BoardContent> => {
      await writeQueues.drained(boardQueueKey(id));
      // The copies a browser ended before it wrote them out are put back
      // before the editor takes them up.
      await copiesRestored();
      const [answer, files] = await Promise.all([boardApi.sceneAnswer(id, scope, signal), boardApi.files(id, scope, signal)]).catch((e: unknown) => {
        // The board was deleted meanwhile: what pages kept of it goes.
        if (e instanceof RequestError && e.status === 404) boardGone(id);
        throw e;
      });
      const elements = checkElements(answer.scene.elements, held.get(id)?.() ?? [], withScope(`${path(id)}/scene`, scope));
      return { scene: { ...answer, scene: { ...answer.scene, elements } }, files };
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
    remove: (id: string) =>
      wrap(
        () =>
          boardApi.remove(id, scope).then(() => {
            boardGone(id);
            return true;
          }),
        "Could not delete the board",
        "Board deleted",
      ),
  };
}
