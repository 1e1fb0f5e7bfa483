// One context menu for every session row of the list: the row under the
// pointer names the session, so 500 rows do not each carry a menu.
import * as ContextMenu from "@radix-ui/react-context-menu";
import { useState, type ReactNode } from "react";
import type { Session } from "../contract/records";
import { markdownLink, sessionLink } from "../lib/links";
import { copy } from "../ui/actions";
import { T } from "./texts";

interface Props {
  sessions: ReadonlyMap<string, Session>;
  onFavorite: (sessionId: string, on: boolean) => void;
  children: ReactNode;
}

export function SessionMenu({ sessions, onFavorite, children }: Props) {
  const [target, setTarget] = useState<Session | null>(null);
  return (
    <ContextMenu.Root>
      <ContextMenu.Trigger
        asChild
        onContextMenu={(e) => {
          const id = (e.target as HTMLElement).closest<HTMLElement>("[data-session-id]")?.dataset["sessionId"];
          const s = id === undefined ? undefined : sessions.get(id);
          if (s === undefined) {
            // Not on a session row (or an artifact row took it): no menu here.
            e.preventDefault();
            setTarget(null);
            return;
          }
          setTarget(s);
        }}
      >
        {children}
      </ContextMenu.Trigger>
      <ContextMenu.Portal>
        {target && (
          <ContextMenu.Content className="menu">
            <ContextMenu.Item className="menu-item" onSelect={() => onFavorite(target.id, !target.favorite)}>
              {target.favorite ? T.removeFavorite : T.addFavorite}
            </ContextMenu.Item>
            <ContextMenu.Separator className="menu-separator" />
            <ContextMenu.Item className="menu-item" onSelect={() => void copy(sessionLink(target.id), "Link")}>{T.copyLink}</ContextMenu.Item>
            <ContextMenu.Item className="menu-item" onSelect={() => void copy(target.id, "ID")}>{T.copyId}</ContextMenu.Item>
            <ContextMenu.Item className="menu-item" onSelect={() => void copy(target.title, "Title")}>{T.copyTitle}</ContextMenu.Item>
            <ContextMenu.Item className="menu-item" onSelect={() => void copy(markdownLink(target.title, sessionLink(target.id)), "Markdown link")}>
              {T.copyMarkdown}
            </ContextMenu.Item>
          </ContextMenu.Content>
        )}
      </ContextMenu.Portal>
    </ContextMenu.Root>
  );
}
