// Items of the popup windows (sessions, artifacts, boards): their data, titles
// and icons, the "Layouts" and "Sessions" sidebar sections, and opening an
// item in the main window.
import { useMemo, useState } from "react";
import { scopeText, useLayouts, usePayload } from "../api/queries";
import { TEXTS } from "../api/texts";
import { openInMainWindow } from "../app/windows";
import { useAddress } from "../app/useAddress";
import type { SessionsPayload } from "../contract/records";
import { artifactPath, href, sessionPath } from "../lib/address";
import { artifactId } from "../lib/links";
import { Icon } from "../ui/icons";
import type { SideSection } from "./Frame";
import { layoutGroups, NOT_IN_LAYOUT, type ItemKey, type LayoutGroup } from "./groups";

export function usePopupData() {
  const address = useAddress();
  const payload = usePayload(address.scope);
  const current = payload.data ? scopeText(payload.data) : null;
  const layouts = useLayouts(address.scope, current);
  return { scope: address.scope, payload, current, layouts: layouts.data?.layouts ?? [] };
}

export function itemTitle(key: ItemKey, payload: SessionsPayload): string | null {
  if (key.startsWith("s:")) return sessionsOf(payload).get(key.slice(2))?.title ?? null;
  if (key.startsWith("a:")) return artifactsOf(payload).get(key.slice(2))?.title ?? null;
  if (key.startsWith("b:")) return payload.boards.find((b) => b.id === key.slice(2))?.name ?? null;
  return null;
}

const sessionIndex = new WeakMap<SessionsPayload, Map<string, SessionsPayload["sessions"][number]>>();
const artifactIndex = new WeakMap<SessionsPayload, Map<string, SessionsPayload["artifacts"][number]>>();

/** The payload's sessions by id, built once per payload. */
function sessionsOf(payload: SessionsPayload) {
  let m = sessionIndex.get(payload);
  if (!m) sessionIndex.set(payload, (m = new Map(payload.sessions.map((s) => [s.id, s]))));
  return m;
}

function artifactsOf(payload: SessionsPayload) {
  let m = artifactIndex.get(payload);
  if (!m) artifactIndex.set(payload, (m = new Map(payload.artifacts.map((a) => [a.url, a]))));
  return m;
}

/** A session's status as a small icon; lighter than the status icon with its
 * tooltip, for long lists. */
export function ItemIcon({ itemKey, payload }: { itemKey: ItemKey; payload: SessionsPayload }) {
  if (itemKey.startsWith("s:")) {
    const s = sessionsOf(payload).get(itemKey.slice(2));
    if (!s) return <span className="status-icon"><Icon.Session /></span>;
    const tone = s.status === "running" ? "running" : s.status === "waiting" ? "waiting" : s.favorite ? "favorite" : "plain";
    const label = s.status === "running" ? "Running" : s.status === "waiting" ? "Waiting for you" : s.favorite ? "Favorite" : undefined;
    return (
      <span className={`status-icon status-${tone}`} role={label ? "img" : undefined} aria-label={label} title={label}>
        {s.status === "running" ? <Icon.Spinner /> : s.status === "waiting" ? <Icon.Warning /> : s.favorite ? <Icon.Star /> : <Icon.Session />}
        {s.unread && <span className="unread-dot" />}
      </span>
    );
  }
  if (itemKey.startsWith("b:")) return <span className="status-icon"><Icon.Boards /></span>;
  return <span className="status-icon"><Icon.Artifact /></span>;
}

/** The title of an item, or the words for one that is gone. */
export const titleOrGone = (key: ItemKey, payload: SessionsPayload) => itemTitle(key, payload) ?? TEXTS.itemGone;

/** Whether the item is in the payload (only then can it be opened). */
export const isListed = (key: ItemKey, payload: SessionsPayload) => itemTitle(key, payload) !== null;

/** Opens an item in the main window; a session with arrival parameters. */
export function openItem(key: ItemKey, scope: string | null, arrival: Record<string, string> = {}): Promise<void> {
  if (key.startsWith("s:")) return openInMainWindow(href(sessionPath(key.slice(2)), scope, { tab: "sessions", ...arrival }));
  if (key.startsWith("a:")) return openInMainWindow(href(artifactPath(artifactId(key.slice(2))), scope, { tab: "artifacts" }));
  return openInMainWindow(href(`/boards/${key.slice(2)}`, scope));
}

/** The chosen layout group and item of a popup window. */
export function useGroupChoice() {
  const [group, setGroup] = useState<string | null>(null);
  const [item, setItem] = useState<ItemKey | null>(null);
  return { group, setGroup, item, setItem };
}

export function useGroups(payload: SessionsPayload | undefined, layouts: Parameters<typeof layoutGroups>[0], items: Iterable<ItemKey>): LayoutGroup[] {
  return useMemo(() => (payload ? layoutGroups(layouts, payload, items) : []), [payload, layouts, items]);
}

/** "Layouts" and "Sessions · {}" with their counts; the place text. */
export function groupSections(
  payload: SessionsPayload,
  groups: readonly LayoutGroup[],
  choice: ReturnType<typeof useGroupChoice>,
  countOf: (items: ReadonlySet<ItemKey> | null) => number,
  itemCounts: ReadonlyMap<ItemKey, number>,
): { sections: SideSection[]; place: string } {
  const chosen = groups.find((g) => g.id === choice.group) ?? null;
  const layoutRows = [
    {
      id: "all",
      label: "All layouts",
      count: countOf(null),
      selected: chosen === null,
      onSelect: () => {
        choice.setGroup(null);
        choice.setItem(null);
      },
    },
    ...groups.map((g) => ({
      id: g.id,
      label: g.name,
      count: countOf(g.items),
      selected: chosen?.id === g.id,
      onSelect: () => {
        choice.setGroup(g.id);
        choice.setItem(null);
      },
      icon: <span className="frame-icon">{g.id === NOT_IN_LAYOUT ? <Icon.Dot /> : <Icon.Layout />}</span>,
    })),
  ];
  const items = [...itemCounts.keys()].filter((k) => chosen === null || chosen.items.has(k));
  const itemRows = items.map((k) => ({
    id: k,
    label: titleOrGone(k, payload),
    count: itemCounts.get(k) ?? 0,
    selected: choice.item === k,
    onSelect: () => choice.setItem(choice.item === k ? null : k),
    icon: <ItemIcon itemKey={k} payload={payload} />,
  }));
  const place = choice.item !== null ? titleOrGone(choice.item, payload) : (chosen?.name ?? "All layouts");
  return {
    sections: [
      { title: "Layouts", rows: layoutRows },
      { title: `Sessions · ${chosen?.name ?? "all layouts"}`, rows: itemRows },
    ],
    place,
  };
}
