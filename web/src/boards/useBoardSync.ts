// The open board's content in and out of the editor: what the editor starts
// with, its changes handed to the board's keeper (which saves them a second
// after the last one, and keeps what is unsaved), and another page's saves
// merged into the open scene without touching the undo history. A page that
// went away with changes unsaved, or this page's earlier editor of the board,
// left them with the keeper: what of them still applies is merged in as the
// board opens, and saved.
import { CaptureUpdateAction, reconcileElements } from "@excalidraw/excalidraw";
import type { ExcalidrawElement } from "@excalidraw/excalidraw/element/types";
import type { AppState, BinaryFileData, BinaryFiles, ExcalidrawImperativeAPI } from "@excalidraw/excalidraw/types";
import { useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import type { BoardFile } from "../contract/records";
import { holdElements, type BoardContent } from "./api";
import { keeperOf, type Drawn } from "./keeper";
import { pickAppState } from "./model";
import { movesInPlace, remoteChanges, type SceneElement } from "./model";

type Elements = readonly ExcalidrawElement[];

interface Options {
  id: string;
  scope: string | null;
  /** The editor, once it is there. */
  api: ExcalidrawImperativeAPI | null;
  /** The content the board opened with, and the latest fetched. */
  initial: BoardContent;
  latest: BoardContent;
  dark: boolean;
  /** The board's scope ("account/org"). */
  scopeKey: string;
}

export function useBoardSync({ id, scope, api, initial, latest, dark, scopeKey }: Options) {
  const keeper = useMemo(() => keeperOf(id, scope), [id, scope]);
  // The editor loads its initial content after it is there: until its first
  // change shows that content, a scene set from outside would be replaced
  // by it, and a scene read from it would lack it.
  const [loaded, setLoaded] = useState(false);
  const shown = useRef(false);
  const restored = useRef(false);

  const initialData = useMemo(
    () => ({
      elements: initial.scene.scene.elements as unknown as Elements,
      appState: { ...pickAppState(initial.scene.scene.appState), theme: dark ? ("dark" as const) : ("light" as const) },
      files: Object.fromEntries(initial.files.map((f) => [f.id, f as unknown as BinaryFileData])),
    }),
    [initial], // eslint-disable-line react-hooks/exhaustive-deps
  );

  // The keeper knows the loaded content as stored while the editor is open;
  // closing the editor sends a pending save at once.
  useEffect(
    () => keeper.attach(initial.scene.scene.elements as SceneElement[], initial.scene.version, initial.files, scopeKey),
    [keeper], // eslint-disable-line react-hooks/exhaustive-deps
  );

  // What was left unsaved is merged in once the editor is there, and saved.
  useEffect(() => {
    if (!api || !loaded || restored.current) return;
    restored.current = true;
    const kept = keeper.takeKept();
    if (kept === null) return;
    merge(api, kept.elements, kept.files);
    const drawn = drawnOf(api);
    if (keeper.holdsUnsaved(drawn.elements as unknown as SceneElement[]) || kept.files.some((f) => !keeper.savedFiles.has(f.id))) keeper.saveNow(drawn);
    else keeper.forgetKept();
  }, [api, keeper, loaded]);

  // A save tried again after another page's save merges that save into
  // the open editor.
  useEffect(
    () =>
      api && loaded
        ? keeper.mergeWith((elements, files) => {
            merge(api, elements, files);
            return drawnOf(api);
          })
        : undefined,
    [api, keeper, loaded],
  );

  // The board's content, fetched again when another page saves, need not
  // check again what the editor holds unchanged.
  useEffect(() => (api ? holdElements(id, () => api.getSceneElementsIncludingDeleted() as unknown as SceneElement[]) : undefined), [api, id]);

  // Another page saved: merge its scene into the open one, outside the undo
  // history. The fetched content is what the server holds: when the merged
  // scene holds more (this page's strokes that another page's save left
  // out), it is saved again; otherwise it counts as saved.
  useEffect(() => {
    if (!api || !loaded || latest === initial) return;
    for (const f of latest.files) keeper.savedFiles.add(f.id);
    merge(api, latest.scene.scene.elements as SceneElement[], latest.files);
    keeper.storedIs(latest.scene.scene.elements as SceneElement[], latest.scene.version);
    const drawn = drawnOf(api);
    if (keeper.holdsUnsaved(drawn.elements as unknown as SceneElement[])) keeper.schedule(drawn);
    else keeper.takeAsSaved(drawn);
  }, [api, latest, initial, keeper, loaded]);

  /** Takes the editor's scene after a change. */
  const changed = (elements: Elements, appState: AppState, files: BinaryFiles) => {
    const first = !shown.current;
    shown.current = true;
    keeper.changed({ elements, appState: appState as unknown as Record<string, unknown>, files }, first, inGesture(appState));
    if (first) setLoaded(true);
  };

  const unsaved = useSyncExternalStore(
    (f) => keeper.subscribe(f),
    () => keeper.failed,
  );

  return { initialData, changed, unsaved };
}

/** Whether the user is amid a gesture: a pointer held down (drawing,
 * dragging, resizing), a text being typed, or a line being drawn point by
 * point. */
function inGesture(appState: AppState): boolean {
  return appState.cursorButton === "down" || appState.editingTextElement !== null || appState.multiElement !== null;
}

/** The editor's scene as it is now. */
function drawnOf(api: ExcalidrawImperativeAPI): Drawn {
  return { elements: api.getSceneElementsIncludingDeleted(), appState: api.getAppState() as unknown as Record<string, unknown>, files: api.getFiles() };
}

/** Merges elements and files of another save into the open scene, outside
 * the undo history. Only what differs from the open scene is reconciled; the
 * rest stays the editor's own, already drawn, elements. */
function merge(api: ExcalidrawImperativeAPI, elements: readonly SceneElement[], files: readonly BoardFile[]): void {
  const known = api.getFiles();
  const added = files.filter((f) => !(f.id in known));
  if (added.length > 0) api.addFiles(added as unknown as BinaryFileData[]);
  const held = api.getSceneElementsIncludingDeleted();
  const remote = remoteChanges(held as unknown as SceneElement[], elements);
  if (remote === null) return;
  // What another page only moved keeps the editor's object, moved.
  const reconciled = reconcileElements(held, remote as never, api.getAppState()) as unknown as SceneElement[];
  api.updateScene({ elements: movesInPlace(reconciled, held as unknown as SceneElement[]) as unknown as Elements, captureUpdate: CaptureUpdateAction.NEVER });
}
