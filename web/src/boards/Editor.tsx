// The whiteboard editor of one board: loads the board's content and shows it
// in the editor, whose content in and out (saves one second after the last
// change, another page's saves merged without touching the undo history) is
// useBoardSync's. Cards of sessions and artifacts are drawn by the page,
// never as frames of other pages.
// Before the editor's own code: it reads the asset path as it loads.
import "./assetPath";
import { CaptureUpdateAction, convertToExcalidrawElements, Excalidraw, viewportCoordsToSceneCoords } from "@excalidraw/excalidraw";
import type { ExcalidrawElement } from "@excalidraw/excalidraw/element/types";
import type { AppState, BinaryFiles, ExcalidrawImperativeAPI, ExcalidrawProps } from "@excalidraw/excalidraw/types";
import "@excalidraw/excalidraw/index.css";
import { Command } from "cmdk";
import { memo, useCallback, useEffect, useRef, useState } from "react";
import type { SessionsPayload } from "../contract/records";
import { parseDrop, type DropTarget } from "../lib/drop";
import { claudeArtifactLink, claudeSessionLink } from "../lib/links";
import { matchesWords, searchWords } from "../lib/text";
import { relativeTime } from "../lib/time";
import { openExternal, openInBrowser } from "../ui/actions";
import { useAddress } from "../app/useAddress";
import { scopeText } from "../api/queries";
import { useBoardContent, type BoardContent } from "./api";
import { CardOpenings, cardTarget, cardTitle, newCards, NOT_IN_LIST, pastedTargets, publishedBy, selectedCard, type SceneElement } from "./model";
import { useDark } from "../ui/useDark";
import { libraryLinkWithoutReferrer } from "./libraryLink";
import { BOARD_SAVE_TEXTS } from "./keeper";
import { useBoardSync } from "./useBoardSync";

type Elements = readonly ExcalidrawElement[];
type Handler<K extends keyof ExcalidrawProps> = NonNullable<ExcalidrawProps[K]>;

interface Props {
  id: string;
  scope: string | null;
  payload: SessionsPayload;
}

export default function Editor({ id, scope, payload }: Props) {
  const content = useBoardContent(id, scope);
  const [initial, setInitial] = useState<BoardContent | null>(null);
  useEffect(() => {
    if (initial === null && content.data) setInitial(content.data);
  }, [content.data, initial]);
  if (!initial) return content.isError ? <p className="list-error">{content.error.message}</p> : null;
  return <Board id={id} scope={scope} payload={payload} initial={initial} latest={content.data ?? initial} />;
}

function Board({ id, scope, payload, initial, latest }: Props & { initial: BoardContent; latest: BoardContent }) {
  const dark = useDark();
  const [api, setApi] = useState<ExcalidrawImperativeAPI | null>(null);
  const [picker, setPicker] = useState(false);
  const apiRef = useRef<ExcalidrawImperativeAPI | null>(null);
  apiRef.current = api;
  const { initialData, changed, unsaved } = useBoardSync({ id, scope, api, initial, latest, dark, scopeKey: scopeText(payload) });

  const openings = useRef(new CardOpenings());
  const onChange = (elements: Elements, appState: AppState, files: BinaryFiles) => {
    // Activating a card (a click on its middle, or a double click) opens its
    // item in Claude Desktop instead of handing the pointer to the card.
    const active = appState.activeEmbeddable?.state === "active" ? appState.activeEmbeddable.element : null;
    const card = active ? cardTarget(active as unknown as SceneElement) : null;
    if (active && card) {
      if (openings.current.activated(active as unknown as SceneElement)) openDeepLink(card);
      setTimeout(() => apiRef.current?.updateScene({ appState: { activeEmbeddable: null }, captureUpdate: CaptureUpdateAction.NEVER }));
    }
    changed(elements, appState, files);
  };

  // Cards are added where the pointer is, in scene coordinates, else at the
  // view's centre.
  const pointer = useRef<{ clientX: number; clientY: number } | null>(null);
  const sceneAt = (client: { clientX: number; clientY: number } | null) => {
    const s = apiRef.current!.getAppState();
    const z = s.zoom.value;
    return client
      ? { x: (client.clientX - s.offsetLeft) / z - s.scrollX, y: (client.clientY - s.offsetTop) / z - s.scrollY }
      : { x: s.width / 2 / z - s.scrollX, y: s.height / 2 / z - s.scrollY };
  };
  const addCards = (targets: readonly DropTarget[], client: { clientX: number; clientY: number } | null) => {
    const editor = apiRef.current;
    if (!editor || targets.length === 0) return;
    // A card is a rectangle's element made embeddable, linked to its item.
    const specs = newCards(targets, sceneAt(client));
    const cards = convertToExcalidrawElements(specs.map((c) => ({ type: "rectangle" as const, x: c.x, y: c.y, width: c.width, height: c.height }))).map(
      (el, i) => ({ ...el, type: "embeddable" as const, link: specs[i]!.link }) as unknown as ExcalidrawElement,
    );
    editor.updateScene({
      elements: [...editor.getSceneElementsIncludingDeleted(), ...cards],
      appState: { selectedElementIds: Object.fromEntries(cards.map((c) => [c.id, true as const])) },
      captureUpdate: CaptureUpdateAction.IMMEDIATELY,
    });
  };
  const addCardsRef = useRef(addCards);
  addCardsRef.current = addCards;

  // Dragged sessions and artifacts become cards where they are dropped. The
  // board takes such drags before anything else on the page sees them: the
  // workspace around the tab (which would offer to open them as tabs) and the
  // editor (which would embed them as pages). Other drops, such as image
  // files, go on to the editor.
  const frame = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const mine = (e: DragEvent) =>
      (e.dataTransfer?.types.includes("text/uri-list") ?? false) && e.target instanceof Node && (frame.current?.contains(e.target) ?? false);
    const over = (e: DragEvent) => {
      if (!mine(e)) return;
      e.stopPropagation();
      e.preventDefault();
      e.dataTransfer!.dropEffect = "copy";
    };
    const drop = (e: DragEvent) => {
      if (!mine(e)) return;
      const targets = parseDrop(e.dataTransfer!.getData("text/uri-list"), e.dataTransfer!.getData("text/plain"));
      if (targets.length === 0) return;
      e.stopPropagation();
      e.preventDefault();
      addCardsRef.current(targets, e);
    };
    const move = (e: PointerEvent) => {
      pointer.current = e;
    };
    const click = (e: MouseEvent) => {
      const editor = apiRef.current;
      if (editor) openings.current.click(e.detail, viewportCoordsToSceneCoords(e, editor.getAppState()));
    };
    const el = frame.current!;
    window.addEventListener("dragenter", over, true);
    window.addEventListener("dragover", over, true);
    window.addEventListener("drop", drop, true);
    el.addEventListener("pointermove", move, true);
    el.addEventListener("click", click, true);
    return () => {
      window.removeEventListener("dragenter", over, true);
      window.removeEventListener("dragover", over, true);
      window.removeEventListener("drop", drop, true);
      el.removeEventListener("pointermove", move, true);
      el.removeEventListener("click", click, true);
    };
  }, []);

  useEffect(() => libraryLinkWithoutReferrer(frame.current!), []);

  // The editor draws itself again whenever one of these changes, so each
  // changes only with what it shows: the cards with the payload, the toolbar
  // with the payload and the picker.
  const onChangeStable = useStable(onChange);
  const renderEmbeddable = useCallback<Handler<"renderEmbeddable">>((element) => {
    const link = (element as unknown as SceneElement).link;
    return typeof link === "string" && cardTarget({ type: element.type, link }) ? <Card link={link} payload={payload} /> : null;
  }, [payload]);
  const onLinkOpen = useStable<Parameters<Handler<"onLinkOpen">>, void>((element, event) => {
    const card = cardTarget(element as unknown as SceneElement);
    if (!card) return;
    event.preventDefault();
    if (openings.current.followed(element.id)) openDeepLink(card);
  });
  const onPaste = useStable<Parameters<Handler<"onPaste">>, boolean>((data) => {
    // Pasted text that holds item links becomes their cards at the pointer;
    // anything else is the editor's to paste.
    const targets = typeof data.text === "string" ? pastedTargets(data.text) : [];
    if (targets.length === 0) return true;
    addCards(targets, pointer.current);
    return false;
  });
  const togglePicker = useCallback(() => setPicker((v) => !v), []);
  const renderTopRightUI = useCallback<Handler<"renderTopRightUI">>(
    (_mobile, appState) => (
      <Toolbar
        card={api ? selectedCard(api.getSceneElements() as unknown as SceneElement[], appState.selectedElementIds) : null}
        payload={payload}
        picker={picker}
        onPicker={togglePicker}
      />
    ),
    [api, payload, picker, togglePicker],
  );

  return (
    <div className="board-frame" ref={frame}>
      <Excalidraw
        excalidrawAPI={setApi}
        initialData={initialData}
        theme={dark ? "dark" : "light"}
        langCode="en"
        onChange={onChangeStable}
        validateEmbeddable={isCardLink}
        renderEmbeddable={renderEmbeddable}
        onLinkOpen={onLinkOpen}
        onPaste={onPaste}
        renderTopRightUI={renderTopRightUI}
      />
      {unsaved && (
        <p className="board-unsaved" role="status" title={BOARD_SAVE_TEXTS.notSavedHint}>
          {BOARD_SAVE_TEXTS.notSaved}
        </p>
      )}
      {picker && (
        <Picker
          payload={payload}
          onPick={(target) => {
            addCards([target], null);
            setPicker(false);
          }}
          onClose={() => setPicker(false)}
        />
      )}
    </div>
  );
}

/** The board's toolbar: "Add", and with one card selected the ways to open
 * its item. */
function Toolbar({ card, payload, picker, onPicker }: { card: DropTarget | null; payload: SessionsPayload; picker: boolean; onPicker: () => void }) {
  const { openSession } = useAddress();
  const publisher = card?.kind === "artifact" ? publishedBy(payload.artifacts.find((a) => a.url === card.url)) : null;
  // "Add" keeps its place; a selected card's actions hang below it.
  return (
    <div className="board-toolbar" role="toolbar" aria-label="Board">
      <button type="button" className="button" onClick={onPicker} aria-expanded={picker}>Add</button>
      {card && (
        <div className="board-card-actions">
          <button type="button" className="button" onClick={() => openDeepLink(card)}>Open in Claude</button>
          {card.kind === "artifact" && (
            <button type="button" className="button" onClick={() => openInBrowser(card.url)}>Open in browser</button>
          )}
          {publisher !== null && (
            <button type="button" className="button" onClick={() => openSession(publisher)}>Open the session that published it</button>
          )}
        </div>
      )}
    </div>
  );
}

/** Opens a card's item in Claude Desktop. */
function openDeepLink(target: DropTarget): void {
  openExternal(target.kind === "session" ? claudeSessionLink(target.id) : claudeArtifactLink(target.url));
}

/** A function of fixed identity that calls the latest `fn`. */
function useStable<A extends unknown[], R>(fn: (...args: A) => R): (...args: A) => R {
  const latest = useRef(fn);
  latest.current = fn;
  return useCallback((...args: A) => latest.current(...args), []);
}

function isCardLink(link: string): boolean {
  return cardTarget({ type: "embeddable", link }) !== null;
}

/** A card, drawn again only when its link or the payload changes. */
const Card = memo(function Card({ link, payload }: { link: string; payload: SessionsPayload }) {
  const target = cardTarget({ type: "embeddable", link })!;
  const title = cardTitle(target, payload);
  const now = Date.now();
  if (target.kind === "session") {
    const s = payload.sessions.find((x) => x.id === target.id);
    return (
      <div className="board-card-embed">
        <span className="board-card-kind">Session</span>
        <span className="board-card-title">{title ?? NOT_IN_LIST}</span>
        {s && (
          <span className="board-card-meta">
            {s.unread && <span className="unseen-dot" aria-label="Unread" />}
            {s.status === "running" || s.status === "waiting" ? <span className={`badge badge-${s.status}`}>{s.status}</span> : null}
            <span>{relativeTime(s.lastActivityAt, now)}</span>
          </span>
        )}
      </div>
    );
  }
  const a = payload.artifacts.find((x) => x.url === target.url);
  return (
    <div className="board-card-embed">
      <span className="board-card-kind">Artifact</span>
      <span className="board-card-title">{title ?? NOT_IN_LIST}</span>
      {a && <span className="board-card-meta">{a.deleted ? "Deleted" : `Updated ${relativeTime(a.updatedAt, now)}`}</span>}
    </div>
  );
});

/** The "Add" picker: answers the keys the palette answers (arrows move,
 * Enter picks), with the first result selected until the user moves. */
function Picker({ payload, onPick, onClose }: { payload: SessionsPayload; onPick: (target: DropTarget) => void; onClose: () => void }) {
  const [q, setQ] = useState("");
  // The user's choice holds only for the results it was made in.
  const [chosen, setChosen] = useState<{ key: string; q: string } | null>(null);
  const words = searchWords(q);
  const sessions = payload.sessions
    .filter((s) => !s.archived && matchesWords(words, s.title))
    .sort((a, b) => Date.parse(b.lastActivityAt) - Date.parse(a.lastActivityAt));
  const artifacts = payload.artifacts.filter((a) => !a.deleted && matchesWords(words, a.title));
  const first = sessions[0] ? `s:${sessions[0].id}` : artifacts[0] ? `a:${artifacts[0].url}` : "";
  const selected = chosen !== null && chosen.q === q ? chosen.key : first;
  return (
    <div className="board-picker" role="dialog" aria-label="Add" onKeyDown={(e) => e.key === "Escape" && onClose()}>
      <Command shouldFilter={false} loop value={selected} onValueChange={(key) => setChosen({ key, q })} label="Search sessions and artifacts…">
        <Command.Input autoFocus placeholder="Search sessions and artifacts…" value={q} onValueChange={setQ} />
        <Command.List className="board-picker-list">
          {sessions.length + artifacts.length === 0 && <p className="preview-note">Nothing matches.</p>}
          {sessions.length > 0 && (
            <Command.Group heading="Sessions">
              {sessions.map((s) => (
                <Command.Item key={s.id} value={`s:${s.id}`} className="board-picker-item" onSelect={() => onPick({ kind: "session", id: s.id })}>{s.title}</Command.Item>
              ))}
            </Command.Group>
          )}
          {artifacts.length > 0 && (
            <Command.Group heading="Artifacts">
              {artifacts.map((a) => (
                <Command.Item key={a.url} value={`a:${a.url}`} className="board-picker-item" onSelect={() => onPick({ kind: "artifact", url: a.url })}>{a.title}</Command.Item>
              ))}
            </Command.Group>
          )}
        </Command.List>
      </Command>
    </div>
  );
}
