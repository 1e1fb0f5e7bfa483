// Board rules that need no editor: which elements are cards, what a card
// links to, what a save keeps, when a change counts, and the preview's
// stand-ins for cards.
import type { SessionsPayload } from "../contract/records";
import { parseDrop, type DropTarget } from "../lib/drop";

export interface SceneElement {
  id: string;
  type: string;
  isDeleted?: boolean;
  updated?: number;
  version?: number;
  link?: string | null;
  x?: number;
  y?: number;
  width?: number;
  height?: number;
  [member: string]: unknown;
}

/** Deleted elements are kept in a saved scene only this long after their
 * last update. */
export const KEEP_DELETED_MS = 86_400_000;
export const SAVE_AFTER_MS = 1_000;
export const CARD_WIDTH = 280;
export const CARD_HEIGHT = 112;
export const CARD_GAP = 20;

/** What a card links to, when the element is a card. */
export function cardTarget(el: Pick<SceneElement, "type" | "link">): DropTarget | null {
  if (el.type !== "embeddable" || typeof el.link !== "string") return null;
  return parseDrop("", el.link)[0] ?? null;
}

export const targetKeyOf = (t: DropTarget) => (t.kind === "session" ? `s:${t.id}` : `a:${t.url}`);

/** A card's title from the payload, or null when it is not listed. */
export function cardTitle(t: DropTarget, payload: SessionsPayload | undefined): string | null {
  if (!payload) return null;
  if (t.kind === "session") return payload.sessions.find((s) => s.id === t.id)?.title ?? null;
  return payload.artifacts.find((a) => a.url === t.url)?.title ?? null;
}

/** The elements a save sends: deleted ones only while recently updated. */
export function elementsToSave<T extends SceneElement>(elements: readonly T[], now: number): T[] {
  return elements.filter((e) => !e.isDeleted || (typeof e.updated === "number" && now - e.updated <= KEEP_DELETED_MS));
}

/** A change counts when the element versions, the background, the grid mode
 * or the number of files changed. */
export function changeSignature(elements: readonly SceneElement[], appState: Record<string, unknown>, fileCount: number): string {
  let versions = 0;
  for (const e of elements) versions = (versions * 31 + (e.version ?? 0) + e.id.length) % 2_147_483_647;
  return `${elements.length}:${versions}:${String(appState["viewBackgroundColor"])}:${String(appState["gridModeEnabled"] ?? appState["gridSize"] ?? "")}:${fileCount}`;
}

/** Element stand-ins of the preview: every live card becomes a plain
 * rectangle labelled with its title (or "Not in the list"); the rest stay. */
export type PreviewPart = { kind: "element"; element: SceneElement } | { kind: "card"; x: number; y: number; width: number; height: number; label: string };

export const NOT_IN_LIST = "Not in the list";
export const PREVIEW_FONT_SIZE = 20;
export const PREVIEW_MARGIN = 24;

export function previewParts(elements: readonly SceneElement[], payload: SessionsPayload | undefined): PreviewPart[] {
  const parts: PreviewPart[] = [];
  for (const e of elements) {
    if (e.isDeleted) continue;
    const target = cardTarget(e);
    if (target === null) {
      parts.push({ kind: "element", element: e });
      continue;
    }
    parts.push({
      kind: "card",
      x: e.x ?? 0,
      y: e.y ?? 0,
      width: e.width ?? CARD_WIDTH,
      height: e.height ?? CARD_HEIGHT,
      label: cardTitle(target, payload) ?? NOT_IN_LIST,
    });
  }
  return parts;
}

/** Places new cards side by side, centred vertically on the point, the
 * first one's centre at the point. */
export function placeCards(count: number, at: { x: number; y: number }): { x: number; y: number }[] {
  return Array.from({ length: count }, (_, i) => ({
    x: at.x - CARD_WIDTH / 2 + i * (CARD_WIDTH + CARD_GAP),
    y: at.y - CARD_HEIGHT / 2,
  }));
}

/** The preview cache key: board, scene version, colour scheme and titles. */
export function previewKey(boardId: string, version: number, dark: boolean, parts: readonly PreviewPart[]): string {
  const titles = parts.filter((p): p is Extract<PreviewPart, { kind: "card" }> => p.kind === "card").map((p) => p.label);
  return `${boardId}:${version}:${dark ? "dark" : "light"}:${JSON.stringify(titles)}`;
}
