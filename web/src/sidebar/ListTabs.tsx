// The four lists, with the count badges of "Needs you" and "Running".
import type { SessionsPayload } from "../contract/records";
import type { Tab } from "../lib/address";
import { badge } from "./lists";
import { LISTS } from "./texts";

interface Props {
  payload: SessionsPayload | undefined;
  tab: Tab;
  onTab: (tab: Tab) => void;
}

export function ListTabs({ payload, tab, onTab }: Props) {
  return (
    <div className="list-tabs" role="tablist" aria-label="Lists">
      {LISTS.map((l) => {
        const count = payload ? badge(payload.sessions, l.tab) : null;
        return (
          <button
            key={l.tab}
            type="button"
            role="tab"
            aria-selected={tab === l.tab}
            className="list-tab"
            onClick={() => onTab(l.tab)}
          >
            {l.label}
            {count !== null && <span className="count-badge">{count}</span>}
          </button>
        );
      })}
    </div>
  );
}
