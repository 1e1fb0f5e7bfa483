// The toolbar under each of Claude's replies: copy, fork from here, pin in
// Claude, read aloud, and the time.
import { useEffect, useState } from "react";
import { Store, useStore } from "../lib/store";
import { toast } from "sonner";
import type { ConversationMessage } from "../contract/records";
import { copy } from "../ui/actions";
import { Icon } from "../ui/icons";
import { Glyph } from "../workspace/glyphs";
import { paneApi } from "./data";
import { RelativeTime } from "./RelativeTime";
import { copyText } from "./rules";

const REPLY_TEXTS = {
  toolbar: "Reply actions",
  copy: "Copy",
  copied: "Reply",
  fork: "Fork from here in Claude",
  pin: "Pin in Claude",
  unpin: "Unpin in Claude",
  read: "Read aloud",
  stop: "Stop reading",
} as const;

// The message read aloud now, if any: one at a time in the whole page.
const speaking = new Store<string | null>(null);

function useSpeaking(id: string): [boolean, (text?: string) => void] {
  const reading = useStore(speaking, (now) => now === id);
  /** Stops the reading, or starts reading `text` in place of any other. */
  const toggle = (text?: string) => {
    const synth = window.speechSynthesis;
    synth.cancel();
    if (speaking.get() === id) {
      speaking.set(null);
    } else if (text !== undefined) {
      const u = new SpeechSynthesisUtterance(text);
      u.onend = () => {
        if (speaking.get() === id) speaking.set(null);
      };
      speaking.set(id);
      synth.speak(u);
    }
  };
  return [reading, toggle];
}

export function ReplyActions({ message, sessionId, pinned }: { message: ConversationMessage; sessionId: string; pinned: boolean }) {
  const [busy, setBusy] = useState(false);
  const [isPinned, setPinned] = useState(pinned);
  useEffect(() => setPinned(pinned), [pinned]);
  const [reading, toggleReading] = useSpeaking(message.id);
  const canSpeak = typeof window !== "undefined" && "speechSynthesis" in window;
  const text = copyText(message);

  const run = async (f: () => Promise<unknown>) => {
    setBusy(true);
    try {
      await f();
      return true;
    } catch (e) {
      toast.error((e as Error).message);
      return false;
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="reply-actions" role="toolbar" aria-label={REPLY_TEXTS.toolbar}>
      <button type="button" className="icon-button small" aria-label={REPLY_TEXTS.copy} title={REPLY_TEXTS.copy} onClick={() => void copy(text, REPLY_TEXTS.copied)}>
        <Glyph.Copy />
      </button>
      <button type="button" className="icon-button small" aria-label={REPLY_TEXTS.fork} title={REPLY_TEXTS.fork} disabled={busy}
        onClick={() => void run(() => paneApi.show(sessionId, message.id))}>
        <Glyph.Fork />
      </button>
      <button type="button" className="icon-button small" aria-pressed={isPinned} aria-label={isPinned ? REPLY_TEXTS.unpin : REPLY_TEXTS.pin}
        title={isPinned ? REPLY_TEXTS.unpin : REPLY_TEXTS.pin} disabled={busy} data-active={isPinned || undefined}
        onClick={() => {
          const next = !isPinned;
          void run(() => paneApi.pin(sessionId, message.id, next)).then((ok) => ok && setPinned(next));
        }}>
        {busy ? <Icon.Spinner /> : <Glyph.Pin filled={isPinned} />}
      </button>
      {canSpeak && (
        <button type="button" className="icon-button small" aria-pressed={reading} aria-label={reading ? REPLY_TEXTS.stop : REPLY_TEXTS.read}
          title={reading ? REPLY_TEXTS.stop : REPLY_TEXTS.read}
          onClick={() => toggleReading(reading ? undefined : text)}>
          {reading ? <Glyph.Stop /> : <Glyph.Speaker />}
        </button>
      )}
      <RelativeTime at={message.at} />
    </div>
  );
}
