// A group of a list: its header with the count and the expand arrow.
import type { ReactNode } from "react";
import { Icon } from "../ui/icons";

interface Props {
  name: string;
  count: number;
  open: boolean;
  onToggle: () => void;
  extra?: ReactNode;
  children: ReactNode;
}

export function GroupSection({ name, count, open, onToggle, extra, children }: Props) {
  return (
    <section className="group" aria-label={name}>
      <div className="group-header">
        <button type="button" className="group-toggle" aria-expanded={open} onClick={onToggle}>
          <span className="group-arrow"><Icon.Chevron /></span>
          <span className="group-name">{name}</span>
          <span className="group-count">{count}</span>
        </button>
        {extra}
      </div>
      {open && children}
    </section>
  );
}
