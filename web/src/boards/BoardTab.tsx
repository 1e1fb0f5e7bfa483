// One board as a tab of the workspace: its header, and the whiteboard editor,
// loaded only when a board opens.
import { lazy, Suspense, useEffect, useRef, useState } from "react";
import { usePayload } from "../api/queries";
import { TEXTS } from "../api/texts";
import { useAddress } from "../app/useAddress";
import { openPopup } from "../app/windows";
import { nameOk } from "../lib/limits";
import { useBoardWrites } from "./api";
import { ConfirmDelete } from "./BoardsWindow";
import "./boards.css";

const Editor = lazy(() => import("./Editor"));

export function BoardTab({ id }: { id: string }) {
  const { scope } = useAddress();
  const payload = usePayload(scope);
  const writes = useBoardWrites(scope);
  const [renaming, setRenaming] = useState(false);
  const [name, setName] = useState("");
  const [confirming, setConfirming] = useState(false);
  const board = payload.data?.boards.find((b) => b.id === id);
  const tab = useRef<HTMLDivElement>(null);
  // Dragged items are the board's to take, where its editor turns them into
  // cards; over the rest of the tab they are refused, and the workspace
  // around it never sees them, so it offers no place to open them as tabs.
  useEffect(() => {
    const refuse = (e: DragEvent) => {
      if (!e.dataTransfer?.types.includes("text/uri-list") || !(e.target instanceof Element)) return;
      if (tab.current?.contains(e.target) && !e.target.closest(".board-frame")) e.stopPropagation();
    };
    const kinds = ["dragenter", "dragover", "dragleave", "drop"] as const;
    for (const k of kinds) window.addEventListener(k, refuse, true);
    return () => {
      for (const k of kinds) window.removeEventListener(k, refuse, true);
    };
  }, []);
  if (payload.data && !board) {
    return (
      <div className="pane empty-page">
        <h1>{TEXTS.nothingHere}</h1>
      </div>
    );
  }
  return (
    <div className="board-tab" ref={tab}>
      <header className="board-tab-header">
        <button type="button" className="button small" onClick={() => openPopup("boards", scope)}>All boards</button>
        {renaming ? (
          <form className="board-rename" aria-label="Board name" onSubmit={async (e) => {
            e.preventDefault();
            if (await writes.rename(id, name.trim())) setRenaming(false);
          }}>
            <input aria-label="Board name" value={name} maxLength={100} autoFocus onChange={(e) => setName(e.target.value)}
              onKeyDown={(e) => { if (e.key === "Escape") setRenaming(false); }} />
            <button type="submit" className="button small primary" disabled={!nameOk(name)}>Save</button>
            <button type="button" className="button small" onClick={() => setRenaming(false)}>Cancel</button>
          </form>
        ) : (
          <span className="board-tab-name" tabIndex={-1} data-pane-title="">{board?.name ?? ""}</span>
        )}
        <button type="button" className="button small" onClick={() => { setName(board?.name ?? ""); setRenaming(true); }}>Rename board</button>
        <button type="button" className="button small" onClick={() => setConfirming(true)}>Delete board</button>
        <ConfirmDelete name={board?.name ?? ""} open={confirming} onOpenChange={setConfirming} onDelete={async () => {
          if (await writes.remove(id)) openPopup("boards", scope);
        }} />
      </header>
      <div className="board-editor">
        <Suspense fallback={null}>{payload.data && <Editor id={id} scope={scope} payload={payload.data} />}</Suspense>
      </div>
    </div>
  );
}
