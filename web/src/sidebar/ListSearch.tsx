// The list search: "/" focuses it, Escape clears it and leaves.
import { useEffect, useRef } from "react";
import { keyHint } from "../lib/keys";
import { Icon } from "../ui/icons";
import { Tip } from "../ui/Tip";
import { T } from "./texts";

interface Props {
  value: string;
  onChange: (text: string) => void;
  onJump: () => void;
}

function typingSomewhere(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  return el !== null && (el.isContentEditable || ["INPUT", "TEXTAREA", "SELECT"].includes(el.tagName));
}

export function ListSearch({ value, onChange, onJump }: Props) {
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "/" || e.defaultPrevented || e.metaKey || e.ctrlKey || e.altKey || typingSomewhere(e.target)) return;
      e.preventDefault();
      input.current?.focus();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
  return (
    <div className="list-search">
      <label className="search-field">
        <Icon.Search />
        <input
          ref={input}
          type="search"
          aria-label={T.searchLabel}
          placeholder={T.searchPlaceholder}
          value={value}
          onChange={(e) => onChange(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Escape") {
              e.preventDefault();
              onChange("");
              e.currentTarget.blur();
            }
          }}
        />
      </label>
      <Tip text={T.jumpTip(keyHint(["mod", "shift"], "K"))}>
        <button type="button" className="icon-button" aria-label={T.jump} onClick={onJump}>
          <Icon.Jump />
        </button>
      </Tip>
    </div>
  );
}
