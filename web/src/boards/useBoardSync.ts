// The open board's content in and out of the editor: what the editor starts
// with, saves (files first, then the scene with the page id) one second after
// the last change, a pending save flushed when the board closes, and another
// page's saves merged into the open scene without touching the undo history.
import { CaptureUpdateAction, reconcileElements } from "@excalidraw/excalidraw";
import type { ExcalidrawElement } from "@excalidraw/excalidraw/element/types";
import type { AppState, BinaryFileData, BinaryFiles, ExcalidrawImperativeAPI } from "@excalidraw/excalidraw/types";
import { useEffect, useMemo, useRef } from "react";
import { toast } from "sonner";
import { pageId } from "../api/page";
import type { BoardFile, Scene } from "../contract/records";
import { boardQueueKey, writeQueues } from "../lib/queues";
import { boardApi, holdElements, type BoardContent } from "./api";
import { changeSignature, elementsToSave, movesInPlace, remoteChanges, SAVE_AFTER_MS, type SceneElement } from "./model";
import { BoardSaver } from "./saver";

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
}

export function useBoardSync({ id, scope, api, initial, latest, dark }: Options) {
  const savedFiles = useRef(new Set(initial.files.map((f) => f.id)));
  const savedSignature = useRef<string | null>(null);
  const saver = useMemo(() => new BoardSaver(id, scope), [id, scope]);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const apiRef = useRef<ExcalidrawImperativeAPI | null>(null);
  apiRef.current = api;

  const initialData = useMemo(
    () => ({
      elements: initial.scene.scene.elements as unknown as Elements,
      appState: { ...pickAppState(initial.scene.scene.appState), theme: dark ? ("dark" as const) : ("light" as const) },
      files: Object.fromEntries(initial.files.map((f) => [f.id, f as unknown as BinaryFileData])),
    }),
    [initial], // eslint-disable-line react-hooks/exhaustive-deps
  );

  const save = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
    const editor = apiRef.current;
    if (!editor) return Promise.resolve();
    const elements = editor.getSceneElementsIncludingDeleted() as unknown as SceneElement[];
    const appState = editor.getAppState();
    const files = editor.getFiles();
    const signature = changeSignature(elements, appState as unknown as Record<string, unknown>, Object.keys(files).length);
    return writeQueues
      .run(boardQueueKey(id), async () => {
        for (const file of Object.values(files)) {
          if (savedFiles.current.has(file.id)) continue;
          await boardApi.putFile(id, file as unknown as BoardFile, scope);
          savedFiles.current.add(file.id);
        }
        const scene: Scene = { elements: elementsToSave(elements, Date.now()), appState: pickAppState(appState as unknown as Record<string, unknown>) };
        await saver.save(scene, pageId);
        savedSignature.current = signature;
      })
      .catch((e: Error) => toast.error("Could not save the board", { description: e.message }));
  };
  const saveRef = useRef(save);
  saveRef.current = save;

  // A pending save is flushed when the board closes; the saver is done after
  // the board's saves queued by then.
  useEffect(
    () => () => {
      if (timer.current !== null) void saveRef.current();
      void writeQueues.run(boardQueueKey(id), async () => saver.close());
    },
    [id, saver],
  );

  // The board's content, fetched again when another page saves, need not
  // check again what the editor holds unchanged.
  useEffect(() => (api ? holdElements(id, () => api.getSceneElementsIncludingDeleted() as unknown as SceneElement[]) : undefined), [api, id]);

  // Another page saved: merge its scene into the open one, outside the undo
  // history, and take it as saved. Only what differs from the open scene is
  // reconciled; the rest stays the editor's own, already drawn, elements.
  useEffect(() => {
    if (!api || latest === initial) return;
    const known = api.getFiles();
    const added = latest.files.filter((f) => !(f.id in known));
    if (added.length > 0) api.addFiles(added as unknown as BinaryFileData[]);
    for (const f of latest.files) savedFiles.current.add(f.id);
    const held = api.getSceneElementsIncludingDeleted();
    let elements: Elements = held;
    const remote = remoteChanges(elements as unknown as SceneElement[], latest.scene.scene.elements as SceneElement[]);
    if (remote !== null) {
      // What another page only moved keeps the editor's object, moved.
      const reconciled = reconcileElements(held, remote as never, api.getAppState()) as unknown as SceneElement[];
      elements = movesInPlace(reconciled, held as unknown as SceneElement[]) as unknown as Elements;
      api.updateScene({ elements, captureUpdate: CaptureUpdateAction.NEVER });
    }
    if (timer.current === null) {
      savedSignature.current = changeSignature(elements as unknown as SceneElement[], api.getAppState() as unknown as Record<string, unknown>, Object.keys(api.getFiles()).length);
    }
  }, [api, latest, initial]);

  /** Takes the editor's scene after a change: a save follows one second
   * after the last change that differs from what is saved. */
  const changed = (elements: Elements, appState: AppState, files: BinaryFiles) => {
    const signature = changeSignature(elements as unknown as SceneElement[], appState as unknown as Record<string, unknown>, Object.keys(files).length);
    if (savedSignature.current === null) {
      // The first call shows the loaded content.
      savedSignature.current = signature;
      return;
    }
    if (signature === savedSignature.current) return;
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = setTimeout(() => void saveRef.current(), SAVE_AFTER_MS);
  };

  return { initialData, changed };
}

/** The scene's own settings that a save keeps. */
function pickAppState(appState: Record<string, unknown>): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const key of ["viewBackgroundColor", "gridModeEnabled", "gridSize", "gridStep"]) if (key in appState) out[key] = appState[key];
  return out;
}
