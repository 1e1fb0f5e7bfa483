// The popup windows: comments, events and boards. Each keeps its data current
// from the event stream.
import { useLiveUpdates } from "../api/queries";
import { BoardsWindow } from "../boards/BoardsWindow";
import { CommentsWindow } from "../comments/CommentsWindow";
import { EventsWindow } from "../events/EventsWindow";
import type { Route } from "../lib/address";

export function PopupPage({ route }: { route: Route }) {
  useLiveUpdates();
  if (route.kind === "comments") return <CommentsWindow />;
  if (route.kind === "events") return <EventsWindow />;
  return <BoardsWindow />;
}
