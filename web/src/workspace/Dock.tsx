// The docking component over one layout's model. The address and the
// workspace follow each other: arriving at a tab address selects or adds its
// tab; selecting a tab, closing or moving navigates. Changes made here go
// out through `onChange`; a model set from outside comes in through `apply`.
import {
  DockviewReact, themeDark, themeLight, type DockviewApi, type DockviewReadyEvent, type IDockviewHeaderActionsProps,
  type IDockviewPanel, type IDockviewPanelProps, type DockviewDidDropEvent, type Position,
} from "dockview";
import "dockview/dist/styles/dockview.css";
import { useEffect, useRef, useState, type MutableRefObject } from "react";
import { href, parseRoute } from "../lib/address";
import { parseDrop } from "../lib/drop";
import { artifactPath, sessionPath } from "../lib/address";
import { artifactId } from "../lib/links";
import { fromDock, hidesHeader, MIN_HEIGHT, MIN_WIDTH, toDock, withSizesOf, type DockState } from "../layouts/adapter";
import { makeTab, pathOf, sameModel, type Model } from "../layouts/model";
import { Glyph } from "./glyphs";
import { MoreTabs } from "./MoreTabs";
import { Pane } from "./Pane";
import { TabLabel } from "./TabLabel";

export interface DockHandle {
  /** Takes a model stored by another page. */
  apply: (model: Model) => void;
  /** Adds a tab beside another without selecting it. */
  addBeside: (address: string, besidePath: string | null) => void;
  close: (path: string) => void;
}

interface Props {
  initial: Model;
  address: string;
  dark: boolean;
  navigate: (href: string, replace?: boolean) => void;
  onChange: (model: Model) => void;
  handle: MutableRefObject<DockHandle | null>;
}

const DOCK_TEXTS = {
  maximize: "Maximize",
  restore: "Restore",
  float: "Float",
  dock: "Dock",
} as const;

const components = { pane: PanePanel };
const tabComponents = { tab: TabLabel };

function PanePanel({ api, params }: IDockviewPanelProps<{ href: string }>) {
  // Content is made the first time the tab is shown, and stays alive (but
  // inactive) while it is hidden.
  const [shown, setShown] = useState(api.isVisible);
  const [visible, setVisible] = useState(api.isVisible);
  useEffect(() => {
    const d = api.onDidVisibilityChange((e) => {
      setVisible(e.isVisible);
      if (e.isVisible) setShown(true);
    });
    // It may have been shown before this subscription.
    setVisible(api.isVisible);
    if (api.isVisible) setShown(true);
    return () => d.dispose();
  }, [api]);
  if (!shown) return null;
  return <Pane href={params.href} visible={visible} />;
}

function HeaderActions({ group, containerApi }: IDockviewHeaderActionsProps) {
  const [, redraw] = useState(0);
  useEffect(() => {
    const ds = [containerApi.onDidMaximizedGroupChange(() => redraw((n) => n + 1)), containerApi.onDidLayoutChange(() => redraw((n) => n + 1))];
    return () => ds.forEach((d) => d.dispose());
  }, [containerApi]);
  const floating = group.api.location.type === "floating";
  const inSplit = !floating && containerApi.groups.filter((g) => g.api.location.type === "grid").length > 1;
  const maximized = group.api.isMaximized();
  return (
    <div className="ws-actions">
      <MoreTabs group={group} containerApi={containerApi} />
      {(inSplit || maximized) && (
        <button type="button" className="icon-button small" aria-label={maximized ? DOCK_TEXTS.restore : DOCK_TEXTS.maximize}
          title={maximized ? DOCK_TEXTS.restore : DOCK_TEXTS.maximize}
          onClick={() => (maximized ? group.api.exitMaximized() : group.api.maximize())}>
          {maximized ? <Glyph.Restore /> : <Glyph.Maximize />}
        </button>
      )}
      {!maximized && (
        <button type="button" className="icon-button small" aria-label={floating ? DOCK_TEXTS.dock : DOCK_TEXTS.float}
          title={floating ? DOCK_TEXTS.dock : DOCK_TEXTS.float}
          onClick={() => {
            if (floating) group.api.moveTo({ position: "right" });
            else containerApi.addFloatingGroup(group, { position: { left: 40, top: 40 }, width: 320, height: 240 });
          }}>
          <Glyph.Float />
        </button>
      )}
    </div>
  );
}

const DIRECTIONS: Record<Position, "within" | "above" | "below" | "left" | "right"> = {
  center: "within",
  top: "above",
  bottom: "below",
  left: "left",
  right: "right",
};

function dropHref(target: ReturnType<typeof parseDrop>[number], scopeQuery: string): string {
  const path = target.kind === "session" ? sessionPath(target.id) : artifactPath(artifactId(target.url));
  return path + scopeQuery;
}

export function Dock({ initial, address, dark, navigate, onChange, handle }: Props) {
  const api = useRef<DockviewApi | null>(null);
  const element = useRef<HTMLDivElement | null>(null);
  const model = useRef(initial);
  // Sizes change by the user's hand only through a sash; otherwise the
  // component's sizes are its own rendering of the model's.
  const sashMoved = useRef(false);
  // While the page itself moves the workspace (loading, following the
  // address), the component's events are not the user's.
  const quiet = useRef(0);
  const addressRef = useRef(address);
  addressRef.current = address;
  const navigateRef = useRef(navigate);
  navigateRef.current = navigate;
  const onChangeRef = useRef(onChange);
  onChangeRef.current = onChange;
  const lastGroup = useRef<string | null>(null);

  const quietly = (f: () => void) => {
    quiet.current++;
    try {
      f();
    } finally {
      quiet.current--;
    }
  };

  const refreshHeaders = (a: DockviewApi) => {
    for (const g of a.groups) {
      const hide = g.api.location.type === "grid" && hidesHeader(g.panels.map((p) => p.id));
      if (g.header.hidden !== hide) g.header.hidden = hide;
    }
  };

  const read = (a: DockviewApi): Model => {
    const maximized = a.groups.find((g) => g.api.isMaximized())?.id ?? null;
    return fromDock(a.toJSON() as unknown as DockState, model.current, maximized);
  };

  const load = (a: DockviewApi, m: Model) => {
    quietly(() => {
      if (m.root.type === "tabset" && m.root.tabs.length === 0 && !m.floating) a.clear();
      else a.fromJSON(toDock(m) as never);
      if (m.maximizedTabsetId) a.getGroup(m.maximizedTabsetId)?.api.maximize();
      refreshHeaders(a);
    });
    model.current = m;
  };

  const changed = (a: DockviewApi) => {
    refreshHeaders(a);
    const reading = read(a);
    const next = sashMoved.current ? reading : withSizesOf(reading, model.current);
    sashMoved.current = false;
    if (sameModel(next, model.current)) return;
    model.current = next;
    onChangeRef.current(next);
  };

  const follow = (a: DockviewApi, panel: IDockviewPanel | undefined) => {
    if (quiet.current > 0) return;
    const here = pathOf(addressRef.current);
    const scope = new URLSearchParams(addressRef.current.split("?")[1] ?? "").get("scope");
    const target = panel ? (panel.params as { href: string }).href : href("/", scope);
    if (pathOf(target) !== here) navigateRef.current(target);
    if (panel) lastGroup.current = panel.group.id;
    void a;
  };

  const onReady = (e: DockviewReadyEvent) => {
    const a = e.api;
    api.current = a;
    load(a, initial);
    // Some of the component's events replay their last value to a new
    // listener; that replay is not the user's doing.
    quietly(() => {
      a.onDidLayoutChange(() => changed(a));
      a.onDidActivePanelChange((p) => follow(a, p));
      a.onDidRemovePanel(() => {
        if (quiet.current === 0 && a.panels.length === 0) follow(a, undefined);
      });
    });
    a.onUnhandledDragOverEvent((ev) => {
      if (ev.nativeEvent.dataTransfer?.types.includes("text/uri-list")) ev.accept();
    });
    handle.current = {
      close: (path) => a.getPanel(path)?.api.close(),
      apply: (m) => {
        load(a, m);
        const here = pathOf(addressRef.current);
        if (a.getPanel(here) === undefined) follow(a, a.activePanel);
      },
      addBeside: (addr, beside) => {
        const tab = makeTab(addr);
        if (a.getPanel(tab.id)) return;
        const ref = (beside !== null ? a.getPanel(beside) : undefined) ?? a.getPanel(pathOf(addressRef.current)) ?? a.activePanel;
        quietly(() => {
          a.addPanel({
            id: tab.id, component: "pane", tabComponent: "tab", title: tab.id, params: { href: tab.data.href },
            minimumWidth: MIN_WIDTH, minimumHeight: MIN_HEIGHT, inactive: true,
            ...(ref ? { position: { referenceGroup: ref.group, index: ref.group.panels.indexOf(ref) + 1 } } : {}),
          });
        });
        changed(a);
      },
    };
    followAddress(a);
  };

  const followAddress = (a: DockviewApi) => {
    const here = addressRef.current;
    const route = parseRoute(pathOf(here));
    if (route.kind !== "session" && route.kind !== "artifact" && route.kind !== "board") return;
    const tab = makeTab(here);
    const existing = a.getPanel(tab.id);
    quietly(() => {
      if (existing) {
        if ((existing.params as { href: string }).href !== tab.data.href) existing.api.updateParameters({ href: tab.data.href });
        if (!existing.api.isActive) existing.api.setActive();
      } else {
        const group = (lastGroup.current !== null ? a.getGroup(lastGroup.current) : undefined) ?? a.groups.find((g) => g.api.location.type === "grid");
        const selected = group?.activePanel;
        a.addPanel({
          id: tab.id, component: "pane", tabComponent: "tab", title: tab.id, params: { href: tab.data.href },
          minimumWidth: MIN_WIDTH, minimumHeight: MIN_HEIGHT,
          ...(group ? { position: { referenceGroup: group.id, index: selected ? group.panels.indexOf(selected) + 1 : group.panels.length } } : {}),
        });
      }
    });
    lastGroup.current = a.getPanel(tab.id)?.group.id ?? null;
    changed(a);
  };

  useEffect(() => {
    const root = element.current;
    if (root === null) return;
    const down = (e: PointerEvent) => {
      if (e.target instanceof Element && e.target.closest(".dv-sash")) sashMoved.current = true;
    };
    root.addEventListener("pointerdown", down, true);
    return () => root.removeEventListener("pointerdown", down, true);
  }, []);

  useEffect(() => {
    if (api.current) followAddress(api.current);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [address]);

  const onDidDrop = (e: DockviewDidDropEvent) => {
    const a = api.current;
    if (a === null) return;
    const dt = e.nativeEvent.dataTransfer;
    const targets = parseDrop(dt?.getData("text/uri-list") ?? "", dt?.getData("text/plain") ?? "");
    const scopeParam = new URLSearchParams(addressRef.current.split("?")[1] ?? "").get("scope");
    const scopeQuery = scopeParam ? `?scope=${encodeURIComponent(scopeParam)}` : "";
    let last: string | null = null;
    for (const t of targets) {
      const href = dropHref(t, scopeQuery);
      const path = pathOf(href);
      if (!a.getPanel(path)) {
        quietly(() => {
          a.addPanel({
            id: path, component: "pane", tabComponent: "tab", title: path, params: { href },
            minimumWidth: MIN_WIDTH, minimumHeight: MIN_HEIGHT,
            position: e.group ? { referenceGroup: e.group, direction: DIRECTIONS[e.position] } : { direction: DIRECTIONS[e.position] === "within" ? "right" : DIRECTIONS[e.position] },
          });
        });
      }
      last = href;
    }
    if (last !== null) {
      changed(a);
      navigateRef.current(last);
    }
  };

  return (
    <DockviewReact
      ref={element}
      className="ws-dock"
      theme={dark ? themeDark : themeLight}
      components={components}
      tabComponents={tabComponents}
      defaultTabComponent={TabLabel}
      rightHeaderActionsComponent={HeaderActions}
      disableTabsOverflowList
      onReady={onReady}
      onDidDrop={onDidDrop}
    />
  );
}

