// Switching layouts and changing the list: new, duplicate, rename, keep out
// of the Shelf, delete with Undo.
import { useQueryClient } from "@tanstack/react-query";
import { useCallback } from "react";
import { useNavigate } from "react-router";
import { toast } from "sonner";
import type { Layout } from "../contract/records";
import { api } from "../api/client";
import { layoutsCache } from "../api/queries";
import { TEXTS } from "../api/texts";
import { href } from "../lib/address";
import { layoutsQueueKey, writeQueues } from "../lib/queues";
import { newLayoutName, pushRecent } from "./list";
import { normalize, shownAddress } from "./model";
import { saverOf } from "./saver";
import { setShown, shownIn } from "./shown";

const LAYOUT_TEXTS = {
  deleted: (name: string) => `Deleted “${name}”`,
  undo: "Undo",
  copyName: (name: string) => `${name} copy`,
} as const;

/** Switches to a layout: the recent list, the server's last used mark, then
 * the address (given, else the layout's own shown address, else "/"). */
export function useSwitchLayout(scope: string | null, scopeKey: string) {
  const navigate = useNavigate();
  return useCallback(
    (layout: Layout, fromId: string | null, address?: string) => {
      const to = address ?? shownAddress(normalize(layout.model), layout.shown) ?? href("/", scope);
      pushRecent(sessionStorage, scopeKey, layout.id, fromId);
      void api.useLayout(layout.id, scope).catch(() => undefined);
      setShown(scopeKey, layout.id, to);
      navigate(to);
    },
    [navigate, scope, scopeKey],
  );
}

export function useLayoutActions(scope: string | null, scopeKey: string, layouts: readonly Layout[]) {
  const qc = useQueryClient();
  const switchTo = useSwitchLayout(scope, scopeKey);
  const cache = layoutsCache(qc, scopeKey);
  const refresh = cache.refresh;
  const fail = (e: unknown) => toast.error(TEXTS.layoutsChangeFailed((e as Error).message));
  const addCached = cache.add;

  /** Creates "Layout {n}" and switches to it; resolves to its id. */
  const create = async (): Promise<string | null> => {
    try {
      const l = await api.createLayout({ name: newLayoutName(layouts.map((x) => x.name)) }, scope);
      addCached(l);
      await refresh();
      switchTo(l, shownIn(scopeKey), href("/", scope));
      return l.id;
    } catch (e) {
      fail(e);
      return null;
    } finally {
      void refresh();
    }
  };

  const duplicate = async (source: Layout): Promise<string | null> => {
    try {
      const l = await api.createLayout({ name: LAYOUT_TEXTS.copyName(source.name).slice(0, 100), model: source.model, shown: source.shown }, scope);
      addCached(l);
      return l.id;
    } catch (e) {
      fail(e);
      return null;
    } finally {
      void refresh();
    }
  };

  /** An optimistic change of one layout's name or Shelf flag. */
  const change = async (id: string, body: { name: string } | { keepOutOfShelf: boolean }) => {
    await cache.write(id, body, () => api.changeLayout(id, body, scope), fail);
  };

  const remove = async (layout: Layout) => {
    const shown = shownIn(scopeKey);
    const other = layouts.find((l) => l.id !== layout.id);
    if (shown === layout.id && !other) return;
    // A change of the layout still waiting to be saved is not sent while
    // the deletion is on its way, and ends with the layout.
    const saver = saverOf(layout.id);
    saver?.hold();
    if (shown === layout.id) switchTo(other!, null);
    try {
      // After the layout's save already running, if any.
      await writeQueues.run(layoutsQueueKey(scopeKey), () => api.removeLayout(layout.id, scope));
      saver?.end();
      cache.remove(layout.id);
      toast.success(LAYOUT_TEXTS.deleted(layout.name), {
        action: {
          label: LAYOUT_TEXTS.undo,
          onClick: () => {
            void api
              .createLayout({ name: layout.name, model: layout.model, shown: layout.shown, keepOutOfShelf: layout.keepOutOfShelf }, scope)
              .then(addCached, fail)
              .finally(() => void refresh());
          },
        },
      });
    } catch (e) {
      fail(e);
      void saver?.release();
    } finally {
      void refresh();
    }
  };

  return { switchTo, create, duplicate, change, remove };
}
