// Offers to turn Claude Code's hooks on, until the user turns them on or
// says "Not now".
import { toast } from "sonner";
import { useHooksSwitch, useHooksSwitching } from "../api/queries";
import { HOOKS_NOTICE_DISMISSED, writeJson } from "../lib/storage";
import { T } from "./texts";

export function HooksNotice({ scope, onDismiss }: { scope: string | null; onDismiss: () => void }) {
  const hooks = useHooksSwitch(scope);
  const switching = useHooksSwitching();
  return (
    <section className="notice" aria-labelledby="hooks-notice-title">
      <h3 id="hooks-notice-title" className="notice-title">{T.noticeTitle}</h3>
      <p className="notice-text">{T.noticeText}</p>
      <div className="notice-buttons">
        <button type="button" className="button primary" disabled={switching} onClick={() => hooks.mutate(true)}>
          {T.turnOn}
        </button>
        <button
          type="button"
          className="button"
          onClick={() => {
            writeJson(localStorage, HOOKS_NOTICE_DISMISSED, true);
            onDismiss();
            toast(T.notNowToast);
          }}
        >
          {T.notNow}
        </button>
      </div>
    </section>
  );
}
