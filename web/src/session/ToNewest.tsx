// The round button that brings the conversation back to its newest message,
// shown while the reader is away from it.
import { Glyph } from "../workspace/glyphs";
import { Store, useStore } from "../lib/store";
import { CONVERSATION_TEXTS } from "./conversationTexts";

export function ToNewest({ shown, onClick }: { shown: Store<boolean>; onClick: () => void }) {
  if (!useStore(shown)) return null;
  return (
    <button type="button" className="to-newest" aria-label={CONVERSATION_TEXTS.toNewest} title={CONVERSATION_TEXTS.toNewest} onClick={onClick}>
      <Glyph.ArrowDown />
    </button>
  );
}
