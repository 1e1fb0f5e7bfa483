// Between the stored layout model and the docking component's own saved
// form. The component knows pixels, leaves and branches; the model knows
// percentages, tabsets and splits. Members the component has no place for
// are taken back from the previous model by tabset and tab id.
import type { Extra, Floating, Model, Node, Split, Tab, Tabset } from "./model";
import { fillSizes, sessionOfPath } from "./model";

export type DockOrientation = "HORIZONTAL" | "VERTICAL";

interface DockLeaf {
  id: string;
  views: string[];
  activeView?: string;
  hideHeader?: boolean;
}

export interface DockGridObject {
  type: "leaf" | "branch";
  data: DockLeaf | DockGridObject[];
  size?: number;
}

export interface DockPanel {
  id: string;
  contentComponent: string;
  tabComponent: string;
  title: string;
  params: { href: string };
  minimumWidth: number;
  minimumHeight: number;
}

export interface DockFloating {
  data: DockLeaf;
  position: { left?: number; top?: number; width: number; height: number };
}

export interface DockState {
  grid: { root: DockGridObject; width: number; height: number; orientation: DockOrientation };
  panels: Record<string, DockPanel>;
  activeGroup?: string;
  floatingGroups?: DockFloating[];
}

/** The abstract extent the percentages are laid out in; the component scales
 * it to the real size of the workspace, keeping proportions. */
const EXTENT = 1000;
/** Minimum tabset size: 16 rem by 12 rem. */
export const MIN_WIDTH = 16 * 16;
export const MIN_HEIGHT = 12 * 16;

const dockOrientation = (o: Split["orientation"]): DockOrientation => (o === "horizontal" ? "HORIZONTAL" : "VERTICAL");
const other = (o: DockOrientation): DockOrientation => (o === "HORIZONTAL" ? "VERTICAL" : "HORIZONTAL");

/** A tabset's tab strip is hidden when its one tab brings its own title row. */
export function hidesHeader(views: readonly string[]): boolean {
  return views.length === 1 && sessionOfPath(views[0]!) !== null;
}

function leaf(set: Tabset): DockLeaf {
  const views = set.tabs.map((t) => t.id);
  const out: DockLeaf = { id: set.id, views };
  if (set.selectedId !== undefined) out.activeView = set.selectedId;
  if (hidesHeader(views)) out.hideHeader = true;
  return out;
}

function panel(tab: Tab): DockPanel {
  return {
    id: tab.id,
    contentComponent: "pane",
    tabComponent: "tab",
    title: tab.id,
    params: { href: tab.data.href },
    minimumWidth: MIN_WIDTH,
    minimumHeight: MIN_HEIGHT,
  };
}

export function toDock(model: Model, activeTabsetId?: string): DockState {
  const panels: Record<string, DockPanel> = {};
  const sets = [...collect(model.root), ...(model.floating ?? [])];
  for (const set of sets) for (const tab of set.tabs) panels[tab.id] = panel(tab);

  // Each branch lays its children out along its orientation: `along` is its
  // extent that way, `across` the other way.
  const convert = (node: Node, along: number, across: number, size: number | undefined): DockGridObject => {
    if (node.type === "tabset") return { type: "leaf", data: leaf(node), ...(size !== undefined ? { size } : {}) };
    const sizes = fillSizes(node.children.map((c) => c.size));
    return {
      type: "branch",
      data: node.children.map((c, i) => {
        const childSize = (sizes[i]! / 100) * along;
        return convert(c, across, childSize, childSize);
      }),
      ...(size !== undefined ? { size } : {}),
    };
  };

  const root = model.root;
  const orientation: DockOrientation = root.type === "split" ? dockOrientation(root.orientation) : "HORIZONTAL";
  const gridRoot: DockGridObject =
    root.type === "split"
      ? convert(root, EXTENT, EXTENT, undefined)
      : { type: "branch", data: [{ type: "leaf", data: leaf(root), size: EXTENT }] };
  const state: DockState = { grid: { root: gridRoot, width: EXTENT, height: EXTENT, orientation }, panels };
  if (model.floating && model.floating.length > 0) {
    state.floatingGroups = model.floating.map((f) => ({
      data: leaf(f),
      position: { left: f.x, top: f.y, width: f.width, height: f.height },
    }));
  }
  const active = activeTabsetId ?? sets.find((s) => s.tabs.length > 0)?.id;
  if (active !== undefined && sets.some((s) => s.id === active)) state.activeGroup = active;
  return state;
}

function collect(node: Node): Tabset[] {
  return node.type === "tabset" ? [node] : node.children.flatMap(collect);
}

const round = (n: number) => Math.round(n * 100) / 100;

/** The component's state as a model. `previous` gives back the members the
 * component does not keep (by tabset id, tab id, and for splits the id of
 * their first tabset); `maximizedId` is the maximised tabset, if any. */
export function fromDock(state: DockState, previous: Model | null, maximizedId: string | null = null): Model {
  const oldSets = new Map<string, Tabset>();
  const oldTabs = new Map<string, Tab>();
  const oldSplits = new Map<string, Split>();
  if (previous) {
    const walk = (n: Node) => {
      if (n.type === "tabset") {
        oldSets.set(n.id, n);
        return;
      }
      const first = collect(n)[0];
      if (first) oldSplits.set(first.id, n);
      n.children.forEach(walk);
    };
    walk(previous.root);
    for (const f of previous.floating ?? []) oldSets.set(f.id, f);
    for (const set of oldSets.values()) for (const t of set.tabs) oldTabs.set(t.id, t);
  }

  const tabOf = (id: string): Tab => {
    const href = state.panels[id]?.params?.href ?? id;
    const old = oldTabs.get(id);
    return old ? { ...old, data: { ...old.data, href } } : { id, data: { href } };
  };
  const setOf = (data: DockLeaf): Tabset => {
    const old = oldSets.get(data.id);
    const base: Extra = old ? { ...old } : {};
    delete base["size"];
    const set: Tabset = { ...base, type: "tabset", id: data.id, tabs: data.views.map(tabOf) };
    if (data.activeView !== undefined) set.selectedId = data.activeView;
    else if (set.tabs[0]) set.selectedId = set.tabs[0].id;
    else delete set.selectedId;
    return set;
  };
  const convert = (o: DockGridObject, orientation: DockOrientation): Node => {
    if (o.type === "leaf") return setOf(o.data as DockLeaf);
    const kids = o.data as DockGridObject[];
    const total = kids.reduce((a, k) => a + (k.size ?? 0), 0);
    const children = kids.map((k) => {
      const child = convert(k, other(orientation));
      if (total > 0 && k.size !== undefined) child.size = round((k.size * 100) / total);
      return child;
    });
    const first = children.length > 0 ? collect(children[0]!)[0] : undefined;
    const old = first ? oldSplits.get(first.id) : undefined;
    const base: Extra = old ? { ...old } : {};
    delete base["size"];
    return { ...base, type: "split", orientation: orientation === "HORIZONTAL" ? "horizontal" : "vertical", children };
  };

  let root = convert(state.grid.root, state.grid.orientation);
  // The component keeps a lone tabset inside a branch of its own.
  while (root.type === "split" && root.children.length === 1) {
    const { size: _s, ...only } = root.children[0]!;
    root = only as Node;
  }
  if (root.type === "split" && root.children.length === 0) root = { type: "tabset", id: "main", tabs: [] };

  const base: Extra = previous ? { ...previous } : {};
  delete base["floating"];
  delete base["maximizedTabsetId"];
  const model: Model = { ...base, version: 1, root };
  const floating: Floating[] = (state.floatingGroups ?? []).map((f) => ({
    ...setOf(f.data),
    x: round(f.position.left ?? 0),
    y: round(f.position.top ?? 0),
    width: round(f.position.width),
    height: round(f.position.height),
  }));
  if (floating.length > 0) model.floating = floating;
  if (maximizedId !== null && root.type === "split" && collect(root).some((s) => s.id === maximizedId)) {
    model.maximizedTabsetId = maximizedId;
  }
  return model;
}

/** A split's children by the id of each one's first tabset. */
const childKeys = (split: Split) => split.children.map((c) => collect(c)[0]?.id ?? "");

/** The component's reading with the sizes of `model` wherever a split still
 * holds the same children in the same order. The component lays sizes out in
 * whole pixels and no smaller than a tabset's minimum, so its reading of a
 * model it was given differs from that model in sizes alone, by the width of
 * the window; those sizes are its rendering, not a change. A split whose
 * children changed (a tab dropped at an edge, a tabset closed) keeps the
 * reading's sizes. */
export function withSizesOf(reading: Model, model: Model): Model {
  const splits = new Map<string, Split>();
  const index = (n: Node) => {
    if (n.type === "tabset") return;
    const first = collect(n)[0];
    if (first) splits.set(first.id, n);
    n.children.forEach(index);
  };
  index(model.root);
  const walk = (n: Node): Node => {
    if (n.type === "tabset") return n;
    const old = splits.get(collect(n)[0]?.id ?? "");
    const same = old !== undefined && old.orientation === n.orientation && sameKeys(childKeys(old), childKeys(n));
    const children = n.children.map((c, i) => {
      const child = walk(c);
      const size = same ? old.children[i]!.size : undefined;
      return size !== undefined ? { ...child, size } : child;
    });
    return { ...n, children };
  };
  return { ...reading, root: walk(reading.root) };
}

const sameKeys = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((k, i) => k === b[i]);
