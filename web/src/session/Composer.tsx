// The comment composer: text, files from the picker, a drop or a paste,
// thumbnails, and add (or add and send) with the keyboard.
import * as Dialog from "@radix-ui/react-dialog";
import * as Dropdown from "@radix-ui/react-dropdown-menu";
import { useRef, useState } from "react";
import { toast } from "sonner";
import type { ItemTarget } from "../contract/records";
import { commentBodyOk } from "../lib/limits";
import { keyHint } from "../lib/keys";
import { Glyph } from "../workspace/glyphs";
import { CommentField } from "./CommentField";
import { useCommentWrites } from "./data";
import { INTAKE_TEXTS, intake, isImageName } from "./rules";

const COMPOSER_TEXTS = {
  label: "Comment",
  placeholder: "Comment…",
  addFiles: "Add files",
  addFilesTip: "Add files (or paste or drop them)",
  add: "Add comment",
  addAndSend: "Add & send to Claude Code",
  more: "More ways to send",
  remove: (name: string) => `Remove ${name}`,
} as const;

interface Attached {
  name: string;
  data: string;
}

function readAsDataUrl(file: File): Promise<string> {
  return new Promise((ok, no) => {
    const r = new FileReader();
    r.onload = () => (typeof r.result === "string" ? ok(r.result) : no(new Error("unreadable")));
    r.onerror = () => no(r.error ?? new Error("unreadable"));
    r.readAsDataURL(file);
  });
}

export function Composer({ target, scope, canSend }: { target: ItemTarget; scope: string | null; canSend: boolean }) {
  const [text, setText] = useState("");
  const [files, setFiles] = useState<Attached[]>([]);
  const [pending, setPending] = useState(false);
  const picker = useRef<HTMLInputElement>(null);
  const writes = useCommentWrites(scope);
  const ok = commentBodyOk(text) && !pending;

  const take = async (offered: File[]) => {
    const { take: accepted, errors } = intake(files.length, offered);
    errors.forEach((e) => toast.error(e));
    const read: Attached[] = [];
    for (const f of accepted) {
      try {
        read.push({ name: f.name, data: await readAsDataUrl(f) });
      } catch {
        toast.error(INTAKE_TEXTS.unreadable(f.name));
      }
    }
    if (read.length > 0) setFiles((old) => [...old, ...read]);
  };

  const submit = async (andSend: boolean) => {
    if (!ok) return;
    setPending(true);
    const done = await writes.add(target, text.trim(), files, andSend);
    setPending(false);
    if (done) {
      setText("");
      setFiles([]);
    }
  };

  return (
    <form
      className="composer"
      aria-label={COMPOSER_TEXTS.label}
      onSubmit={(e) => {
        e.preventDefault();
        void submit(false);
      }}
      onDragOver={(e) => {
        if (e.dataTransfer.types.includes("Files")) {
          e.preventDefault();
          e.dataTransfer.dropEffect = "copy";
        }
      }}
      onDrop={(e) => {
        if (e.dataTransfer.files.length === 0) return;
        e.preventDefault();
        void take([...e.dataTransfer.files]);
      }}
    >
      <CommentField
        aria-label={COMPOSER_TEXTS.label}
        placeholder={COMPOSER_TEXTS.placeholder}
        value={text}
        rows={2}
        onChange={setText}
        onPaste={(e) => {
          const pasted = [...e.clipboardData.files];
          if (pasted.length > 0) {
            e.preventDefault();
            void take(pasted);
          }
        }}
        onKeyDown={(e) => {
          if (e.key === "Enter" && (e.metaKey || e.ctrlKey)) {
            e.preventDefault();
            void submit(e.shiftKey && canSend);
          } else if (e.key === "Escape" && (text !== "" || files.length > 0)) {
            e.preventDefault();
            e.stopPropagation();
            setText("");
            setFiles([]);
          }
        }}
      />
      {files.length > 0 && (
        <ul className="composer-files">
          {files.map((f, i) => (
            <li key={`${f.name}-${i}`} className="composer-file">
              {isImageName(f.name) ? <Thumbnail src={f.data} name={f.name} /> : <span className="file-chip" title={f.name}>{f.name}</span>}
              <button type="button" className="icon-button small" aria-label={COMPOSER_TEXTS.remove(f.name)} title={COMPOSER_TEXTS.remove(f.name)}
                onClick={() => setFiles((old) => old.filter((_, j) => j !== i))}>
                <Glyph.Close />
              </button>
            </li>
          ))}
        </ul>
      )}
      <div className="composer-bar">
        <input ref={picker} type="file" multiple hidden onChange={(e) => {
          const chosen = [...(e.target.files ?? [])];
          e.target.value = "";
          void take(chosen);
        }} />
        <button type="button" className="icon-button" aria-label={COMPOSER_TEXTS.addFiles} title={COMPOSER_TEXTS.addFilesTip} onClick={() => picker.current?.click()}>
          <Glyph.Paperclip />
        </button>
        <span className="composer-spacer" />
        <div className="split-button">
          <button type="submit" className="button primary" disabled={!ok} title={`${COMPOSER_TEXTS.add} (${keyHint(["mod"], "↵")})`}>
            {COMPOSER_TEXTS.add}
          </button>
          {canSend && (
            <Dropdown.Root>
              <Dropdown.Trigger asChild>
                <button type="button" className="button primary split-caret" aria-label={COMPOSER_TEXTS.more} title={COMPOSER_TEXTS.more}>
                  <Glyph.Caret />
                </button>
              </Dropdown.Trigger>
              <Dropdown.Portal>
                <Dropdown.Content className="menu" align="end" sideOffset={4}>
                  <Dropdown.Item className="menu-item" disabled={!ok} onSelect={() => void submit(false)}>
                    <span className="menu-item-text">{COMPOSER_TEXTS.add}</span><kbd>{keyHint(["mod"], "↵")}</kbd>
                  </Dropdown.Item>
                  <Dropdown.Item className="menu-item" disabled={!ok} onSelect={() => void submit(true)}>
                    <span className="menu-item-text">{COMPOSER_TEXTS.addAndSend}</span><kbd>{keyHint(["mod", "shift"], "↵")}</kbd>
                  </Dropdown.Item>
                </Dropdown.Content>
              </Dropdown.Portal>
            </Dropdown.Root>
          )}
        </div>
      </div>
    </form>
  );
}

/** An image thumbnail that opens larger in a dialog. */
export function Thumbnail({ src, name }: { src: string; name: string }) {
  return (
    <Dialog.Root>
      <Dialog.Trigger asChild>
        <button type="button" className="thumbnail" aria-label={name} title={name}>
          <img src={src} alt={name} loading="lazy" />
        </button>
      </Dialog.Trigger>
      <Dialog.Portal>
        <Dialog.Overlay className="dialog-overlay" />
        <Dialog.Content className="image-dialog" aria-describedby={undefined}>
          <Dialog.Title className="sr-only">{name}</Dialog.Title>
          <img src={src} alt={name} />
          <Dialog.Close asChild>
            <button type="button" className="icon-button image-dialog-close" aria-label="Close"><Glyph.Close /></button>
          </Dialog.Close>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
