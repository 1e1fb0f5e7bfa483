// How a session shows outside the sidebar rows: running, waiting, favorite
// or plain, with a dot when unread in Claude Desktop.
import * as Tooltip from "@radix-ui/react-tooltip";
import type { Session } from "../contract/records";
import { Icon } from "./icons";

export function StatusIcon({ session }: { session: Pick<Session, "status" | "favorite" | "unread"> }) {
  const [label, icon, tone] =
    session.status === "running"
      ? ["Running", <Icon.Spinner />, "running"]
      : session.status === "waiting"
        ? ["Waiting for you", <Icon.Warning />, "waiting"]
        : session.favorite
          ? ["Favorite", <Icon.Star />, "favorite"]
          : [null, <Icon.Session />, "plain"];
  return (
    <span className={`status-icon status-${tone}`}>
      <span role={label ? "img" : undefined} aria-label={label ?? undefined}>{icon}</span>
      {session.unread && (
        <Tooltip.Root>
          <Tooltip.Trigger asChild>
            <span className="unread-dot" role="img" aria-label="Unread" />
          </Tooltip.Trigger>
          <Tooltip.Portal>
            <Tooltip.Content className="tooltip" sideOffset={4}>Unread in Claude Desktop</Tooltip.Content>
          </Tooltip.Portal>
        </Tooltip.Root>
      )}
    </span>
  );
}
