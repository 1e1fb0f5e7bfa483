// The buttons that open the boards, comments and events windows.
import type { SessionsPayload } from "../contract/records";
import { openPopup } from "../app/windows";
import { Icon } from "../ui/icons";
import { Tip } from "../ui/Tip";
import { T } from "./texts";

export function ViewButtons({ payload, scope }: { payload: SessionsPayload | undefined; scope: string | null }) {
  const buttons = [
    { kind: "boards", label: T.boards, icon: <Icon.Boards />, count: payload?.boards.length },
    { kind: "comments", label: T.comments, icon: <Icon.Comments />, count: payload?.comments.length },
    { kind: "events", label: T.events, icon: <Icon.Events />, count: undefined },
  ] as const;
  return (
    <div className="view-buttons">
      {buttons.map((b) => (
        <Tip key={b.kind} text={b.label}>
          <button type="button" className="view-button" aria-label={b.label} onClick={() => openPopup(b.kind, scope)}>
            {b.icon}
            {b.count !== undefined && <span className="view-count" aria-hidden="true">{b.count}</span>}
          </button>
        </Tip>
      ))}
    </div>
  );
}
