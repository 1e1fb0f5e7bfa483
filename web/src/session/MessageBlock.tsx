// One message of the conversation, with the chapter separator before it
// when a chapter begins there: the author, the parts, and the time or the
// reply's toolbar.
import { memo } from "react";
import type { Chapter, ConversationMessage } from "../contract/records";
import { Markdown } from "../markdown/Markdown";
import { Icon } from "../ui/icons";
import { Glyph } from "../workspace/glyphs";
import { CONVERSATION_TEXTS } from "./conversationTexts";
import { RelativeTime } from "./RelativeTime";
import { ReplyActions } from "./ReplyActions";

interface BlockProps {
  message: ConversationMessage;
  chapter: Chapter | undefined;
  sessionId: string;
  pinned: boolean;
  marked: boolean;
}

export const MessageBlock = memo(function MessageBlock({ message, chapter, sessionId, pinned, marked }: BlockProps) {
  const mine = message.role === "user";
  return (
    <>
      {chapter && (
        <div className="chapter-separator" data-chapter-id={chapter.id} role="separator" aria-label={CONVERSATION_TEXTS.chapter(chapter.title)}>
          {chapter.kind === "user" && <Glyph.Pin filled />}
          <span>{CONVERSATION_TEXTS.chapter(chapter.title)}</span>
        </div>
      )}
      <article
        className={`message ${mine ? "message-user" : "message-claude"}${marked ? " message-marked" : ""}`}
        aria-label={mine ? CONVERSATION_TEXTS.you : CONVERSATION_TEXTS.claude}
        data-message-id={message.id}
        tabIndex={-1}
      >
        {!mine && <div className="message-author"><Icon.Claude /> {CONVERSATION_TEXTS.claude}</div>}
        <div className="message-body">
          {message.parts.map((p, i) =>
            p.kind === "text" ? (
              <Markdown key={i} text={p.text} />
            ) : p.kind === "recap" ? (
              <div key={i} className="recap"><Markdown text={p.text} /></div>
            ) : p.kind === "image" ? (
              <span key={i} className="message-image"><Glyph.Image /> {CONVERSATION_TEXTS.image}</span>
            ) : (
              <details key={i} className="tool-calls">
                <summary><Glyph.Tool /> {CONVERSATION_TEXTS.toolCalls(p.calls.length)}</summary>
                <ul>
                  {p.calls.map((c, j) => (
                    <li key={j}><code>{c.name}</code>{c.description ? <span> {c.description}</span> : null}</li>
                  ))}
                </ul>
              </details>
            ),
          )}
        </div>
        {mine ? (
          <RelativeTime at={message.at} />
        ) : (
          <ReplyActions message={message} sessionId={sessionId} pinned={pinned} />
        )}
      </article>
    </>
  );
});
