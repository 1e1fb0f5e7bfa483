// The item a row belongs to: its icon, title and layout marks.
import type { SessionsPayload } from "../contract/records";
import type { LayoutMark } from "./groups";
import { ItemIcon, titleOrGone } from "./items";
import { LayoutMarks } from "./LayoutMarks";

export function OwnerLabel({ itemKey, payload, marks }: { itemKey: string; payload: SessionsPayload; marks?: readonly LayoutMark[] | undefined }) {
  return (
    <span className="event-owner">
      <ItemIcon itemKey={itemKey} payload={payload} />
      <span className="event-owner-title">{titleOrGone(itemKey, payload)}</span>
      <LayoutMarks marks={marks} />
    </span>
  );
}
