// One tab of the workspace: what it shows, its close button, middle click,
// and its context menu.
import * as ContextMenu from "@radix-ui/react-context-menu";
import type { IDockviewPanelHeaderProps } from "dockview";
import type { ReactNode } from "react";
import { parseRoute } from "../lib/address";
import { artifactId } from "../lib/links";
import { Icon } from "../ui/icons";
import { Glyph } from "./glyphs";
import { StatusIcon } from "../ui/StatusIcon";
import { useWorkspace } from "./context";

const TAB_TEXTS = {
  close: "Close",
  closeOthers: "Close others",
  closeRight: "Close to the right",
  closeAll: "Close all",
  session: "Session",
  artifact: "Artifact",
  board: "Board",
} as const;

/** A tab's icon and label, from the path of its address. */
export function useTabLabel(path: string): [ReactNode, string] {
  const { payload } = useWorkspace();
  const route = parseRoute(path);
  if (route.kind === "session") {
    const session = payload?.sessions.find((s) => s.id === route.id);
    return [session ? <StatusIcon session={session} /> : <Icon.Session />, session?.title ?? TAB_TEXTS.session];
  }
  if (route.kind === "artifact") return [<Icon.Artifact />, payload?.artifacts.find((a) => artifactId(a.url) === route.id)?.title ?? TAB_TEXTS.artifact];
  if (route.kind === "board") return [<Icon.Boards />, payload?.boards.find((b) => b.id === route.id)?.name ?? TAB_TEXTS.board];
  return [null, path];
}

export function TabLabel({ api, containerApi }: IDockviewPanelHeaderProps<{ href: string }>) {
  const [icon, title] = useTabLabel(api.id);

  const group = api.group;
  const siblings = group.panels;
  const index = siblings.findIndex((p) => p.id === api.id);
  const closeAll = (which: typeof siblings) => which.forEach((p) => containerApi.getPanel(p.id)?.api.close());

  return (
    <ContextMenu.Root>
      <ContextMenu.Trigger asChild>
        <div
          className="ws-tab"
          data-tab-path={api.id}
          title={title}
          onAuxClick={(e) => {
            if (e.button === 1) {
              e.preventDefault();
              api.close();
            }
          }}
        >
          <span className="ws-tab-icon">{icon}</span>
          <span className="ws-tab-title">{title}</span>
          <button
            type="button"
            className="ws-tab-close"
            aria-label={TAB_TEXTS.close}
            title={TAB_TEXTS.close}
            onPointerDown={(e) => e.stopPropagation()}
            onClick={(e) => {
              e.stopPropagation();
              api.close();
            }}
          >
            <Glyph.Close />
          </button>
        </div>
      </ContextMenu.Trigger>
      <ContextMenu.Portal>
        <ContextMenu.Content className="menu">
          <ContextMenu.Item className="menu-item" onSelect={() => api.close()}>{TAB_TEXTS.close}</ContextMenu.Item>
          <ContextMenu.Item className="menu-item" disabled={siblings.length < 2} onSelect={() => closeAll(siblings.filter((p) => p.id !== api.id))}>
            {TAB_TEXTS.closeOthers}
          </ContextMenu.Item>
          <ContextMenu.Item className="menu-item" disabled={index === siblings.length - 1} onSelect={() => closeAll(siblings.slice(index + 1))}>
            {TAB_TEXTS.closeRight}
          </ContextMenu.Item>
          <ContextMenu.Item className="menu-item" onSelect={() => closeAll([...siblings])}>{TAB_TEXTS.closeAll}</ContextMenu.Item>
        </ContextMenu.Content>
      </ContextMenu.Portal>
    </ContextMenu.Root>
  );
}
