// The popup windows (comments, events, boards) are built on this frame; until
// then each shows its name and keeps its data current.
import { useLiveUpdates } from "../api/queries";
import type { Route } from "../lib/address";

const NAMES: Partial<Record<Route["kind"], string>> = { comments: "Comments", events: "Events", boards: "Boards" };

export function PopupPage({ route }: { route: Route }) {
  useLiveUpdates();
  return (
    <main className="popup-page">
      <h1>{NAMES[route.kind]}</h1>
    </main>
  );
}
