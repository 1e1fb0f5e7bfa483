// The boards window: create a board, and every board of the scope as a card
// with its preview, rename and delete.
import * as Dialog from "@radix-ui/react-dialog";
import { useEffect, useMemo, useState } from "react";
import type { Board, SessionsPayload } from "../contract/records";
import { TEXTS } from "../api/texts";
import { nameOk } from "../lib/limits";
import { fullDate, relativeTime } from "../lib/time";
import { Tip } from "../ui/Tip";
import { useNow } from "../ui/useNow";
import { openItem, usePopupData } from "../events/items";
import { useBoardContent, useBoardWrites } from "./api";
import { PreviewCache, previewKey, previewParts } from "./model";
import { useDark } from "../ui/useDark";
import "./boards.css";

const NAME_MAX = 100;

const EditIcon = () => (
  <svg viewBox="0 0 16 16" width="1em" height="1em" fill="none" stroke="currentColor" strokeWidth={1.5} strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
    <path d="M10.5 2.5l3 3-8 8H2.5v-3z" />
  </svg>
);
const TrashIcon = () => (
  <svg viewBox="0 0 16 16" width="1em" height="1em" fill="none" stroke="currentColor" strokeWidth={1.5} strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
    <path d="M3 4.5h10M6.5 4.5V3h3v1.5M4.5 4.5l.7 9h5.6l.7-9" />
  </svg>
);

/** The preview exporter (the whiteboard editor's export code), loaded once;
 * asked again after a failed load. */
let exporter: Promise<typeof import("./exporter").previewSvg> | null = null;
const loadExporter = () =>
  (exporter ??= import("./exporter").then((m) => m.previewSvg).catch((e: unknown) => {
    exporter = null;
    throw e;
  }));

export function BoardsWindow() {
  const { scope, payload } = usePopupData();
  // The exporter is fetched while the list and the scenes are, not after.
  useEffect(() => void loadExporter().catch(() => undefined), []);
  const writes = useBoardWrites(scope);
  const [name, setName] = useState("");
  const now = useNow();
  const data = payload.data;

  const create = async () => {
    const board = await writes.create(name.trim());
    if (board) {
      setName("");
      void openItem(`b:${board.id}`, scope);
    }
  };

  return (
    <main className="boards-page">
      <header className="boards-header">
        <h1>Boards</h1>
        <form className="boards-create" onSubmit={(e) => { e.preventDefault(); void create(); }}>
          <input aria-label="New board name" placeholder="New board…" maxLength={NAME_MAX} value={name} onChange={(e) => setName(e.target.value)} />
          <button type="submit" className="button primary" disabled={!nameOk(name)}>Create</button>
        </form>
      </header>
      {payload.error && <p className="list-error" role="alert">{TEXTS.readFailed(payload.error.message)}</p>}
      {data && data.boards.length === 0 && (
        <div className="frame-empty">
          <p className="frame-empty-title">No boards yet</p>
          <p className="frame-empty-text">Create one above: draw, and drop sessions and artifacts on it.</p>
        </div>
      )}
      {data && data.boards.length > 0 && (
        <ul className="board-cards" aria-label="Boards">
          {[...data.boards]
            .sort((a, b) => Date.parse(b.createdAt) - Date.parse(a.createdAt))
            .map((b) => (
              <BoardCard key={b.id} board={b} payload={data} scope={scope} now={now} writes={writes} />
            ))}
        </ul>
      )}
    </main>
  );
}

function BoardCard({ board, payload, scope, now, writes }: { board: Board; payload: SessionsPayload; scope: string | null; now: number; writes: ReturnType<typeof useBoardWrites> }) {
  const [renaming, setRenaming] = useState(false);
  const [name, setName] = useState(board.name);
  const [confirming, setConfirming] = useState(false);
  const open = () => void openItem(`b:${board.id}`, scope);
  return (
    <li className="board-card">
      <button type="button" className="board-open" aria-label={board.name} onClick={open}>
        <Preview board={board} payload={payload} scope={scope} />
      </button>
      {renaming ? (
        <form className="board-rename" aria-label="Board name"
          onSubmit={async (e) => {
            e.preventDefault();
            if (await writes.rename(board.id, name.trim())) setRenaming(false);
          }}>
          <input aria-label="Board name" value={name} maxLength={NAME_MAX} autoFocus onChange={(e) => setName(e.target.value)}
            onKeyDown={(e) => { if (e.key === "Escape") setRenaming(false); }} />
          <button type="submit" className="button small primary" disabled={!nameOk(name)}>Save</button>
          <button type="button" className="button small" onClick={() => setRenaming(false)}>Cancel</button>
        </form>
      ) : (
        <div className="board-info">
          {/* Cut with an ellipsis when long: the whole name shows on hover and is
              the button's name. */}
          <button type="button" className="board-name" title={board.name} onClick={open}>{board.name}</button>
          <Tip text={fullDate(board.createdAt)}>
            <span className="board-time">{relativeTime(board.createdAt, now)}</span>
          </Tip>
          <span className="spacer" />
          <Tip text="Rename board">
            <button type="button" className="icon-button small" aria-label="Rename board" onClick={() => { setName(board.name); setRenaming(true); }}>
              <EditIcon />
            </button>
          </Tip>
          <Tip text="Delete board">
            <button type="button" className="icon-button small" aria-label="Delete board" onClick={() => setConfirming(true)}>
              <TrashIcon />
            </button>
          </Tip>
        </div>
      )}
      <ConfirmDelete name={board.name} open={confirming} onOpenChange={setConfirming} onDelete={() => void writes.remove(board.id)} />
    </li>
  );
}

/** The confirmation before a board is deleted. */
export function ConfirmDelete({ name, open, onOpenChange, onDelete }: { name: string; open: boolean; onOpenChange: (open: boolean) => void; onDelete: () => void }) {
  return (
    <Dialog.Root open={open} onOpenChange={onOpenChange}>
      <Dialog.Portal>
        <Dialog.Overlay className="dialog-overlay" />
        <Dialog.Content className="confirm">
          <Dialog.Title className="confirm-title">Delete “{name}”?</Dialog.Title>
          <Dialog.Description className="confirm-text">The board and everything drawn on it are deleted. This cannot be undone.</Dialog.Description>
          <div className="confirm-buttons">
            <Dialog.Close asChild>
              <button type="button" className="button">Cancel</button>
            </Dialog.Close>
            <button type="button" className="button danger" onClick={() => {
              onOpenChange(false);
              onDelete();
            }}>Delete</button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

const previews = new PreviewCache();

/** The board's scene as an SVG image, the newest one of each board kept
 * (made again for another scene version, colour scheme or card titles). */
function Preview({ board, payload, scope }: { board: Board; payload: SessionsPayload; scope: string | null }) {
  const content = useBoardContent(board.id, scope);
  const dark = useDark();
  const [state, setState] = useState<{ key: string; svg: string | null } | null>(null);
  const scene = content.data?.scene;
  // Made again only for another scene or payload: the window draws itself
  // again far more often, and thinning every stroke each time cost more than
  // the previews' drawing.
  const parts = useMemo(() => (scene ? previewParts(scene.scene.elements, payload) : null), [scene, payload]);
  const key = useMemo(() => (scene && parts ? previewKey(board.id, scene.version, dark, parts) : null), [board.id, scene, dark, parts]);

  useEffect(() => {
    if (!content.data || !parts || key === null || parts.length === 0) return;
    const cached = previews.get(board.id, key);
    if (cached !== undefined) {
      setState({ key, svg: cached });
      return;
    }
    let live = true;
    const files = content.data.files;
    const appState = content.data.scene.scene.appState;
    loadExporter()
      .then((previewSvg) => previewSvg(parts, appState, files, dark))
      .then((svg) => {
        previews.set(board.id, key, svg);
        if (live) setState({ key, svg });
      })
      .catch(() => live && setState({ key, svg: null }));
    return () => {
      live = false;
    };
  }, [key]); // eslint-disable-line react-hooks/exhaustive-deps

  let inner;
  if (content.isError) inner = <span className="preview-note">No preview</span>;
  else if (parts && parts.length === 0) inner = <span className="preview-note">Empty board</span>;
  else if (state && state.key === key) inner = state.svg === null ? <span className="preview-note">No preview</span> : <img alt="" src={`data:image/svg+xml;charset=utf-8,${encodeURIComponent(state.svg)}`} />;
  else inner = <span className="preview-note" aria-busy="true" />;
  return <span className="board-preview">{inner}</span>;
}
