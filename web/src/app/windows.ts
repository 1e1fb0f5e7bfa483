// Opening the popup windows, and asking the main window to show a path.
import { bringMainForward } from "../api/desktop";
import { askMainWindow, MAIN_WINDOW_CHANNEL } from "../lib/channel";
import { href, MAIN_WINDOW_NAME, POPUPS, popupFeatures } from "../lib/address";

type PopupKind = keyof typeof POPUPS;

/** Opens (or reuses, by its fixed name) a popup, keeping the scope. */
export function openPopup(kind: PopupKind, scope: string | null): void {
  const popup = POPUPS[kind];
  window.open(href(popup.path, scope), popup.name, popupFeatures(popup));
}

/** From a popup: has the main window show `path`; when no main window
 * answers in time, opens the path in a window of the main window's name. */
export async function openInMainWindow(path: string): Promise<void> {
  const channel = new BroadcastChannel(MAIN_WINDOW_CHANNEL);
  try {
    const answered = await askMainWindow(channel, path, crypto.randomUUID());
    if (answered) await bringMainForward();
    else window.open(path, MAIN_WINDOW_NAME);
  } finally {
    channel.close();
  }
}
