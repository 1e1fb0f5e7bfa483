// Layout groups of the comments and events windows: every layout holds the
// items whose address is one of its tabs; the rest are "Not in a layout".
import type { Layout, SessionsPayload } from "../contract/records";
import { parseRoute } from "../lib/address";
import { artifactId } from "../lib/links";
import { compareTr } from "../lib/text";

export const NOT_IN_LAYOUT = "none";
export const NOT_IN_LAYOUT_NAME = "Not in a layout";

/** Item keys: "s:" + session id, "a:" + artifact URL, "b:" + board id. */
export type ItemKey = string;

export interface LayoutGroup {
  id: string;
  name: string;
  items: Set<ItemKey>;
}

const isObject = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === "object" && !Array.isArray(v);

/** The tab addresses of a layout model: every tabset of the tree and the
 * floating ones. */
function tabHrefs(model: unknown): string[] {
  const out: string[] = [];
  const walk = (node: unknown) => {
    if (!isObject(node)) return;
    if (Array.isArray(node["tabs"])) {
      for (const tab of node["tabs"]) {
        const data = isObject(tab) ? tab["data"] : undefined;
        if (isObject(data) && typeof data["href"] === "string" && data["href"].startsWith("/")) out.push(data["href"]);
      }
    }
    if (Array.isArray(node["children"])) node["children"].forEach(walk);
  };
  if (isObject(model)) {
    walk(model["root"]);
    if (Array.isArray(model["floating"])) model["floating"].forEach(walk);
  }
  return out;
}

/** The item key of an address, given the artifacts that exist (an artifact
 * address holds only the last segment of its URL). */
function itemKeyOf(hrefText: string, artifactUrls: ReadonlyMap<string, string>): ItemKey | null {
  const path = hrefText.split(/[?#]/u)[0]!;
  const route = parseRoute(path);
  if (route.kind === "session") return `s:${route.id}`;
  if (route.kind === "board") return `b:${route.id}`;
  if (route.kind === "artifact") {
    const url = artifactUrls.get(route.id);
    return url === undefined ? null : `a:${url}`;
  }
  return null;
}

/** The groups of the scope, by layout name, then "Not in a layout" for
 * `allItems` that no layout holds. */
export function layoutGroups(layouts: readonly Layout[], payload: SessionsPayload, allItems: Iterable<ItemKey>): LayoutGroup[] {
  const urls = new Map(payload.artifacts.map((a) => [artifactId(a.url), a.url]));
  const groups: LayoutGroup[] = [...layouts]
    .sort((a, b) => compareTr(a.name, b.name))
    .map((l) => ({
      id: l.id,
      name: l.name,
      items: new Set(tabHrefs(l.model).map((h) => itemKeyOf(h, urls)).filter((k): k is ItemKey => k !== null)),
    }));
  const rest = new Set<ItemKey>();
  for (const key of allItems) if (!groups.some((g) => g.items.has(key))) rest.add(key);
  groups.push({ id: NOT_IN_LAYOUT, name: NOT_IN_LAYOUT_NAME, items: rest });
  return groups;
}

/** Names of the layout groups holding an item. */
export function groupNamesOf(groups: readonly LayoutGroup[], key: ItemKey): string[] {
  return groups.filter((g) => g.items.has(key)).map((g) => g.name);
}

/** A layout that holds an item, as its mark shows it. */
export interface LayoutMark {
  id: string;
  name: string;
}

/** For every item in a layout, the layouts that hold it, in the groups'
 * order ("Not in a layout" is no layout). */
export function layoutMarksOf(groups: readonly LayoutGroup[]): Map<ItemKey, LayoutMark[]> {
  const marks = new Map<ItemKey, LayoutMark[]>();
  for (const g of groups) {
    if (g.id === NOT_IN_LAYOUT) continue;
    for (const key of g.items) {
      const list = marks.get(key);
      if (list) list.push({ id: g.id, name: g.name });
      else marks.set(key, [{ id: g.id, name: g.name }]);
    }
  }
  return marks;
}
