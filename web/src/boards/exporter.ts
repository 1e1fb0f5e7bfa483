// The board preview: the scene drawn as SVG by the editor's own export, with
// every card replaced by a labelled rectangle. Loaded only with a preview.
// Before the editor's own code: it reads the asset path as it loads.
import "./assetPath";
import { convertToExcalidrawElements, exportToSvg } from "@excalidraw/excalidraw";
import type { BinaryFiles } from "@excalidraw/excalidraw/types";
import type { BoardFile } from "../contract/records";
import { PREVIEW_FONT_SIZE, PREVIEW_MARGIN, type PreviewPart } from "./model";

export async function previewSvg(parts: readonly PreviewPart[], appState: Record<string, unknown>, files: readonly BoardFile[], dark: boolean): Promise<string> {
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
