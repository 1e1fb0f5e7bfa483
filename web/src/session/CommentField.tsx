// The text field of a comment, new or edited. It holds at most the 5,000
// characters a comment may have without ever cutting what is written: an
// insertion is cut to the room left where it lands, typing into a full field
// inserts nothing and leaves the caret where it was, and the user is told.
import { useEffect, useRef, type TextareaHTMLAttributes } from "react";
import { toast } from "sonner";
import { fitChange, fitInsertion } from "../lib/limits";

const FIELD_TEXTS = {
  full: "A comment holds at most 5,000 characters: what did not fit was left out.",
} as const;

function tellCut(): void {
  // One toast however many keys meet the full field.
  toast.warning(FIELD_TEXTS.full, { id: "comment-limit" });
}

/** What an insertion offers, or null for input that inserts nothing. */
function insertedText(e: InputEvent): string | null {
  if (!e.inputType.startsWith("insert")) return null;
  if (e.data !== null) return e.data;
  if (e.dataTransfer !== null) return e.dataTransfer.getData("text/plain");
  return e.inputType === "insertLineBreak" || e.inputType === "insertParagraph" ? "\n" : null;
}

type Props = Omit<TextareaHTMLAttributes<HTMLTextAreaElement>, "value" | "onChange"> & {
  value: string;
  onChange: (text: string) => void;
};

export function CommentField({ value, onChange, ...rest }: Props) {
  const field = useRef<HTMLTextAreaElement>(null);

  // Typing, pasting and dropping are fitted before they happen, so the
  // browser keeps the caret and its undo history.
  useEffect(() => {
    const el = field.current!;
    const onBeforeInput = (e: InputEvent) => {
      const inserted = insertedText(e);
      if (inserted === null || !e.cancelable) return;
      const start = el.selectionStart;
      const fitted = fitInsertion(el.value, start, el.selectionEnd, inserted);
      if (!fitted.cut) return;
      e.preventDefault();
      tellCut();
      const part = fitted.text.slice(start, fitted.caret);
      if (part === "" && el.selectionStart === el.selectionEnd) return;
      // Inserting the part that fits as the user's own edit keeps it undoable.
      if (!document.execCommand("insertText", false, part)) {
        el.setRangeText(part, start, el.selectionEnd, "end");
        el.dispatchEvent(new Event("input", { bubbles: true }));
      }
    };
    el.addEventListener("beforeinput", onBeforeInput);
    return () => el.removeEventListener("beforeinput", onBeforeInput);
  }, []);

  return (
    <textarea
      {...rest}
      ref={field}
      value={value}
      onChange={(e) => {
        // What could not be fitted beforehand (an input method's text).
        const fitted = fitChange(value, e.target.value);
        if (fitted.cut) {
          tellCut();
          // After the field has taken the fitted text, which puts the caret
          // at its end.
          const el = e.target;
          queueMicrotask(() => el.setSelectionRange(fitted.caret, fitted.caret));
        }
        onChange(fitted.text);
      }}
    />
  );
}
