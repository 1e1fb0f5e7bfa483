// The update offer inside the desktop: one toast, replaced by a second event.
import { toast } from "sonner";
import { desktop } from "../api/desktop";
import { TEXTS } from "../api/texts";

let registered = false;

export function registerUpdateOffer(): void {
  const bridge = desktop();
  if (bridge === undefined || registered) return;
  registered = true;
  void bridge
    .listen("update-installed", (payload) => {
      const version = typeof payload === "string" ? payload : String(payload);
      toast(TEXTS.updateTitle(version), {
        id: "update-installed",
        description: TEXTS.updateDescription,
        duration: Infinity,
        action: { label: TEXTS.restart, onClick: () => void bridge.invoke("restart_to_update") },
        cancel: { label: TEXTS.later, onClick: () => undefined },
      });
    })
    .then(() => bridge.emit("update-offer-wanted"));
}
