// The board preview: the scene drawn as SVG by the editor's own export, with
// every card replaced by a labelled rectangle. Loaded only with a preview.
// Before the editor's own code: it reads the asset path as it loads.
import "./assetPath";
import { convertToExcalidrawElements, exportToSvg } from "@excalidraw/excalidraw";
import type { BinaryFiles } from "@excalidraw/excalidraw/types";
import type { BoardFile } from "../contract/records";
import { PREVIEW_FONT_SIZE, PREVIEW_MARGIN, type PreviewPart } from "./model";

// Previews are made two at a time: the page's main thread does the drawing
// anyway, and the font step of an export (a fetch and a worker's answer)
// then finds the font in the cache and a worker idle, where twenty at once
// each fetch it and start a worker of their own.
const AT_ONCE = 2;
let running = 0;
const queued: (() => void)[] = [];

async function inTurn<T>(work: () => Promise<T>): Promise<T> {
  if (running >= AT_ONCE) await new Promise<void>((go) => queued.push(go));
  running += 1;
  try {
    return await work();
  } finally {
    running -= 1;
    queued.shift()?.();
  }
}

export function previewSvg(parts: readonly PreviewPart[], appState: Record<string, unknown>, files: readonly BoardFile[], dark: boolean): Promise<string> {
  return inTurn(() => drawPreview(parts, appState, files, dark));
}

async function drawPreview(parts: readonly PreviewPart[], appState: Record<string, unknown>, files: readonly BoardFile[], dark: boolean): Promise<string> {
  const kept = parts.flatMap((p) => (p.kind === "element" ? [p.element] : []));
  const cards = convertToExcalidrawElements(
    parts.flatMap((p) =>
      p.kind === "card"
        ? [{ type: "rectangle" as const, x: p.x, y: p.y, width: p.width, height: p.height, label: { text: p.label, fontSize: PREVIEW_FONT_SIZE } }]
        : [],
    ),
  );
  const binary: BinaryFiles = {};
  for (const f of files) binary[f.id] = f as unknown as BinaryFiles[string];
  const svg = await exportToSvg({
    elements: [...(kept as unknown as Parameters<typeof exportToSvg>[0]["elements"]), ...cards],
    appState: {
      exportBackground: true,
      viewBackgroundColor: typeof appState["viewBackgroundColor"] === "string" ? appState["viewBackgroundColor"] : "#ffffff",
      exportWithDarkMode: dark,
    },
    files: binary,
    exportPadding: PREVIEW_MARGIN,
  });
  return svg.outerHTML;
}
