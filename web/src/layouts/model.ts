// The layout model as the server stores it: tabsets in splits, sizes in
// percent of the parent, tabs named by the path of their address. Members
// this page does not know are carried through untouched.

export type Extra = Record<string, unknown>;

export interface Tab extends Extra {
  id: string;
  data: { href: string } & Extra;
}

export interface Tabset extends Extra {
  type: "tabset";
  id: string;
  tabs: Tab[];
  selectedId?: string;
  size?: number;
}

export interface Split extends Extra {
  type: "split";
  orientation: "horizontal" | "vertical";
  children: Node[];
  size?: number;
}

export type Node = Tabset | Split;

export interface Floating extends Tabset {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface Model extends Extra {
  version: 1;
  root: Node;
  floating?: Floating[];
  maximizedTabsetId?: string;
}

export const EMPTY_MODEL: Model = { version: 1, root: { type: "tabset", id: "main", tabs: [] } };

const POPUP_PATHS = new Set(["/boards", "/comments", "/events"]);
const ARRIVAL_PARAMETERS = ["message", "prompt", "at"];
const FLOATING_WIDTH = 320;
const FLOATING_HEIGHT = 240;

const isObject = (v: unknown): v is Extra => v !== null && typeof v === "object" && !Array.isArray(v);
const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

/** The path of an address: everything before its query. */
export function pathOf(href: string): string {
  const q = href.search(/[?#]/u);
  return q < 0 ? href : href.slice(0, q);
}

/** A tab's address: the page address without the arrival parameters, which
 * say where to open a conversation once and are not part of the tab. */
export function tabHref(address: string): string {
  const path = pathOf(address);
  const query = address.slice(path.length).replace(/^\?/u, "").replace(/#.*$/u, "");
  const params = new URLSearchParams(query);
  for (const p of ARRIVAL_PARAMETERS) params.delete(p);
  const rest = params.toString();
  return rest ? `${path}?${rest}` : path;
}

export function makeTab(address: string): Tab {
  const href = tabHref(address);
  return { id: pathOf(href), data: { href } };
}

/** Reads a stored model into its normal form: tabs without an address of
 * this page and tabs of the popup pages are dropped (a path shown twice keeps
 * its first tab), a tabset without a selection selects its first tab, empty
 * tabsets go (the root stays), a split of one child becomes that child,
 * splits nested in a split of the same orientation are flattened with their
 * sizes multiplied, and the sizes of every split's children total 100. */
export function normalize(raw: unknown): Model {
  if (!isObject(raw)) return structuredClone(EMPTY_MODEL);
  const seen = new Set<string>();
  const root = normalNode(raw["root"], seen) ?? { type: "tabset" as const, id: "main", tabs: [] };
  const { root: _r, floating: rawFloating, maximizedTabsetId: rawMax, version: _v, ...extra } = raw;
  const model: Model = { ...extra, version: 1, root: withoutSize(root) };
  const floating = Array.isArray(rawFloating)
    ? rawFloating.flatMap((f) => {
        const t = normalTabset(f, seen);
        if (t === null || !isObject(f)) return [];
        return [{
          ...t,
          x: finite(f["x"]) ? f["x"] : 0,
          y: finite(f["y"]) ? f["y"] : 0,
          width: finite(f["width"]) ? f["width"] : FLOATING_WIDTH,
          height: finite(f["height"]) ? f["height"] : FLOATING_HEIGHT,
        }];
      })
    : [];
  if (floating.length > 0) model.floating = floating;
  // Only a tabset inside a split can be maximised.
  if (typeof rawMax === "string" && model.root.type === "split" && tabsets(model.root).some((t) => t.id === rawMax)) {
    model.maximizedTabsetId = rawMax;
  }
  return model;
}

/** Whether two models say the same: equal values, members in any order
 * (a model read back from the docking component or from another page may
 * list an object's members in another order than the stored one). */
export function sameModel(a: Model, b: Model): boolean {
  return sameValue(a, b);
}

function sameValue(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (Array.isArray(a) || Array.isArray(b)) {
    return Array.isArray(a) && Array.isArray(b) && a.length === b.length && a.every((x, i) => sameValue(x, b[i]));
  }
  if (!isObject(a) || !isObject(b)) return false;
  const keys = Object.keys(a).filter((k) => a[k] !== undefined);
  return keys.length === Object.keys(b).filter((k) => b[k] !== undefined).length && keys.every((k) => sameValue(a[k], b[k]));
}

function withoutSize(node: Node): Node {
  const { size: _s, ...rest } = node;
  return rest as Node;
}

function normalTab(raw: unknown, seen: Set<string>): Tab | null {
  if (!isObject(raw) || !isObject(raw["data"])) return null;
  const href = raw["data"]["href"];
  if (typeof href !== "string" || !href.startsWith("/")) return null;
  const path = pathOf(href);
  if (POPUP_PATHS.has(path) || seen.has(path)) return null;
  seen.add(path);
  return { ...raw, id: path, data: { ...raw["data"], href } };
}

function normalTabset(raw: unknown, seen: Set<string>): Tabset | null {
  if (!isObject(raw)) return null;
  const tabs = (Array.isArray(raw["tabs"]) ? raw["tabs"] : []).flatMap((t) => normalTab(t, seen) ?? []);
  if (tabs.length === 0) return null;
  const selected = raw["selectedId"];
  const selectedId = typeof selected === "string" && tabs.some((t) => t.id === selected) ? selected : tabs[0]!.id;
  const set: Tabset = { ...raw, type: "tabset", id: typeof raw["id"] === "string" ? raw["id"] : `tabset-${tabs[0]!.id}`, tabs, selectedId };
  if (!finite(raw["size"])) delete set.size;
  return set;
}

function normalNode(raw: unknown, seen: Set<string>): Node | null {
  if (!isObject(raw)) return null;
  if (raw["type"] === "tabset") return normalTabset(raw, seen);
  if (raw["type"] !== "split") return null;
  const orientation = raw["orientation"] === "vertical" ? "vertical" : "horizontal";
  const kids = (Array.isArray(raw["children"]) ? raw["children"] : []).flatMap((c) => normalNode(c, seen) ?? []);
  if (kids.length === 0) return null;
  const size = finite(raw["size"]) ? raw["size"] : undefined;
  if (kids.length === 1) {
    const only = { ...kids[0]! };
    if (size === undefined) delete only.size;
    else only.size = size;
    return only;
  }
  const filled = fillSizes(kids.map((k) => k.size));
  const children: Node[] = [];
  kids.forEach((k, i) => {
    if (k.type === "split" && k.orientation === orientation) {
      const inner = fillSizes(k.children.map((c) => c.size));
      k.children.forEach((c, j) => children.push({ ...c, size: (filled[i]! * inner[j]!) / 100 }));
    } else {
      children.push({ ...k, size: filled[i]! });
    }
  });
  const total = fillSizes(children.map((c) => c.size));
  children.forEach((c, i) => (c.size = round(total[i]!)));
  const split: Split = { ...raw, type: "split", orientation, children };
  if (size === undefined) delete split.size;
  else split.size = size;
  return split;
}

const round = (n: number) => Math.round(n * 100) / 100;

/** Sizes that total 100: a missing size shares what the given sizes leave,
 * equally, and the result is rescaled. */
export function fillSizes(sizes: readonly (number | undefined)[]): number[] {
  const given = sizes.filter((s): s is number => finite(s) && s > 0);
  const missing = sizes.length - given.length;
  const sum = given.reduce((a, b) => a + b, 0);
  const share = missing === 0 ? 0 : Math.max(100 - sum, 0) / missing || 100 / sizes.length;
  const filled = sizes.map((s) => (finite(s) && s > 0 ? s : share));
  const total = filled.reduce((a, b) => a + b, 0) || 1;
  return filled.map((s) => (s * 100) / total);
}

/** Every tabset of a node, in order, docked ones only. */
function tabsets(node: Node): Tabset[] {
  return node.type === "tabset" ? [node] : node.children.flatMap(tabsets);
}

/** Every tabset of a model: docked ones first, then floating ones. */
function allTabsets(model: Model): Tabset[] {
  return [...tabsets(model.root), ...(model.floating ?? [])];
}

export function allTabs(model: Model): Tab[] {
  return allTabsets(model).flatMap((t) => t.tabs);
}

function holds(model: Model, path: string): boolean {
  return allTabs(model).some((t) => t.id === path);
}

export function tabCount(model: Model): number {
  return allTabs(model).length;
}

/** The address a layout opens at: its stored shown address when that path is
 * one of its tabs, else the selected tab of its first tabset that has one. */
export function shownAddress(model: Model, shown: string | null | undefined): string | null {
  if (shown && holds(model, pathOf(shown))) return shown;
  for (const set of allTabsets(model)) {
    const tab = set.tabs.find((t) => t.id === set.selectedId) ?? set.tabs[0];
    if (tab) return tab.data.href;
  }
  return null;
}

function mapTabsets(model: Model, f: (t: Tabset) => Tabset): Model {
  const walk = (n: Node): Node => (n.type === "tabset" ? f(n) : { ...n, children: n.children.map(walk) });
  const out: Model = { ...model, root: walk(model.root) };
  if (model.floating) out.floating = model.floating.map((t) => f(t) as Floating);
  return out;
}

/** Adds a tab for `address` right after `afterId` in the tabset that holds
 * it (or after the selected tab of the first tabset, or into the empty root),
 * selecting it when asked. A path already held is left where it is. */
export function addTabAfter(model: Model, address: string, afterId: string | null, select: boolean): Model {
  const tab = makeTab(address);
  if (holds(model, tab.id)) return model;
  const target =
    allTabsets(model).find((t) => afterId !== null && t.tabs.some((x) => x.id === afterId)) ?? tabsets(model.root)[0];
  if (target === undefined) {
    return { ...model, root: { type: "tabset", id: "main", tabs: [tab], selectedId: tab.id } };
  }
  const anchor = afterId !== null && target.tabs.some((x) => x.id === afterId) ? afterId : target.selectedId;
  return mapTabsets(model, (t) => {
    if (t !== target) return t;
    const at = t.tabs.findIndex((x) => x.id === anchor);
    const tabs = [...t.tabs];
    tabs.splice(at < 0 ? tabs.length : at + 1, 0, tab);
    return { ...t, tabs, selectedId: select || t.tabs.length === 0 ? tab.id : t.selectedId };
  });
}

/** The 32-bit FNV-1a hash of a text's UTF-8 bytes. */
export function fnv1a(text: string): number {
  let h = 2166136261;
  for (const byte of new TextEncoder().encode(text)) {
    h ^= byte;
    h = Math.imul(h, 16777619) >>> 0;
  }
  return h >>> 0;
}

export const ICON_COLOURS = ["violet", "teal", "rose", "sky", "lime", "fuchsia", "orange", "indigo"] as const;
export type IconColour = (typeof ICON_COLOURS)[number] | "grey";

export function folderColour(folder: string | null | undefined): IconColour {
  return folder ? ICON_COLOURS[fnv1a(folder) % 8]! : "grey";
}

/** A layout's colour dot in the events window: a hue from its id. */
export function layoutHue(id: string): number {
  let h = 0;
  for (let i = 0; i < id.length; i++) h = (h * 31 + id.charCodeAt(i)) % 360;
  return h;
}

interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** The docked tabsets as rectangles of a unit square, in proportion to the
 * split sizes. */
export function iconRects(model: Model): Rect[] {
  const out: Rect[] = [];
  const walk = (n: Node, r: Rect) => {
    if (n.type === "tabset") {
      out.push(r);
      return;
    }
    const sizes = fillSizes(n.children.map((c) => c.size));
    let offset = 0;
    n.children.forEach((c, i) => {
      const part = sizes[i]! / 100;
      walk(
        c,
        n.orientation === "horizontal"
          ? { x: r.x + offset * r.w, y: r.y, w: part * r.w, h: r.h }
          : { x: r.x, y: r.y + offset * r.h, w: r.w, h: part * r.h },
      );
      offset += part;
    });
  };
  walk(model.root, { x: 0, y: 0, w: 1, h: 1 });
  return out;
}

/** A session id from a tab path, or null for other tabs. */
export function sessionOfPath(path: string): string | null {
  const m = /^\/sessions\/([^/]+)$/u.exec(path);
  if (!m) return null;
  try {
    return decodeURIComponent(m[1]!);
  } catch {
    return null;
  }
}
