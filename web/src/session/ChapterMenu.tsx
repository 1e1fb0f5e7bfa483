// The conversation's chapter menu: the chapter the reader is in, opened on
// hover, and a way to each chapter and to the session's start.
import * as Dropdown from "@radix-ui/react-dropdown-menu";
import { useState } from "react";
import type { Chapter } from "../contract/records";
import { Store, useStore } from "../lib/store";
import { Glyph } from "../workspace/glyphs";
import { CONVERSATION_TEXTS } from "./conversationTexts";

export function ChapterMenu({ chapters, current: currentId, onChoose }: { chapters: Chapter[]; current: Store<string | null>; onChoose: (c: Chapter | null) => void }) {
  const [open, setOpen] = useState(false);
  const id = useStore(currentId);
  const current = chapters.find((c) => c.id === id);
  return (
    <div className="chapter-bar" onPointerLeave={() => setOpen(false)}>
      <Dropdown.Root open={open} onOpenChange={setOpen} modal={false}>
        <Dropdown.Trigger asChild>
          <button type="button" className="chapter-trigger" aria-label={CONVERSATION_TEXTS.chapters} onPointerEnter={() => setOpen(true)}>
            <Glyph.Chapters />
            <span>{current?.title ?? CONVERSATION_TEXTS.sessionStart}</span>
            <Glyph.Caret />
          </button>
        </Dropdown.Trigger>
        <Dropdown.Portal>
          <Dropdown.Content className="menu" align="start" sideOffset={2}>
            <Dropdown.Item className="menu-item" onSelect={() => onChoose(null)}>{CONVERSATION_TEXTS.sessionStart}</Dropdown.Item>
            {chapters.map((c) => (
              <Dropdown.Item key={c.id} className="menu-item" disabled={c.anchor === null} onSelect={() => onChoose(c)}>
                {c.kind === "user" && <span className="menu-indicator"><Glyph.Pin filled /></span>}
                <span className="menu-item-text">{c.title}</span>
                {c.anchor === null && <span className="menu-item-detail">{CONVERSATION_TEXTS.notFound}</span>}
              </Dropdown.Item>
            ))}
          </Dropdown.Content>
        </Dropdown.Portal>
      </Dropdown.Root>
    </div>
  );
}
