// Board rules that need no editor: which elements are cards, what a card
// links to, what a save keeps, when a change counts, and the preview's
// stand-ins for cards.
import type { Artifact, Scene, SessionsPayload } from "../contract/records";
import { parseDrop, type DropTarget } from "../lib/drop";
import { ARTIFACT_URL_SOURCE, SESSION_LINK_PREFIX, itemLink, literalPattern } from "../lib/links";

export interface SceneElement {
  id: string;
  type: string;
  isDeleted?: boolean;
  updated?: number;
  version?: number;
  versionNonce?: number;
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

/** What new cards of these items are: their links and places, side by side
 * around the point. */
export function newCards(targets: readonly DropTarget[], at: { x: number; y: number }) {
  const places = placeCards(targets.length, at);
  return targets.map((t, i) => ({ link: itemLink(t), ...places[i]!, width: CARD_WIDTH, height: CARD_HEIGHT }));
}

// Item links inside any text: a session link runs to the next blank or
// bracket, an artifact URL must end where its path segment ends.
const LINK_IN_TEXT = new RegExp(`${literalPattern(SESSION_LINK_PREFIX)}[^\\s<>"'()[\\]]+|${ARTIFACT_URL_SOURCE}(?![\\w/?#-]|\\.\\w)`, "gu");

/** The items whose links a pasted text holds, in order, each once; the links
 * may stand anywhere in it, as inside a Markdown link. */
export function pastedTargets(text: string): DropTarget[] {
  const seen = new Set<string>();
  const out: DropTarget[] = [];
  for (const m of text.matchAll(LINK_IN_TEXT)) {
    const target = parseDrop(m[0], "")[0];
    if (!target || seen.has(targetKeyOf(target))) continue;
    seen.add(targetKeyOf(target));
    out.push(target);
  }
  return out;
}

/** The card that is the whole selection, when exactly one card is selected. */
export function selectedCard(elements: readonly SceneElement[], selectedIds: Readonly<Record<string, boolean | undefined>>): DropTarget | null {
  const ids = Object.keys(selectedIds).filter((id) => selectedIds[id]);
  if (ids.length !== 1) return null;
  const el = elements.find((e) => e.id === ids[0] && !e.isDeleted);
  return el ? cardTarget(el) : null;
}

/** The session that published an artifact's newest version, when known. */
export function publishedBy(artifact: Pick<Artifact, "versions"> | undefined): string | null {
  let newest: Artifact["versions"][number] | null = null;
  for (const v of artifact?.versions ?? []) if (newest === null || v.at > newest.at) newest = v;
  return newest?.sessionId ?? null;
}

/** The preview cache key: board, scene version, colour scheme and titles. */
export function previewKey(boardId: string, version: number, dark: boolean, parts: readonly PreviewPart[]): string {
  const titles = parts.filter((p): p is Extract<PreviewPart, { kind: "card" }> => p.kind === "card").map((p) => p.label);
  return `${boardId}:${version}:${dark ? "dark" : "light"}:${JSON.stringify(titles)}`;
}

/** Elements written out anew between two yields of a scene save. */
export const SAVE_SLICE = 100;

/** The JSON texts of scene elements, kept per element object together with
 * the version and version nonce they were written at. The editor moves both
 * on with every change of an element, and a changed element may also be a
 * new object, so a text is used again only for the same object at the same
 * version and nonce. A save of a large board then writes out only what
 * changed since the save before. */
export class ElementTexts {
  private readonly texts = new WeakMap<object, { version: unknown; nonce: unknown; text: string }>();

  /** The element's text when it is still current, else undefined. */
  known(e: SceneElement): string | undefined {
    const kept = this.texts.get(e);
    return kept !== undefined && kept.version === e.version && kept.nonce === e.versionNonce ? kept.text : undefined;
  }

  /** Writes out the element and keeps its text. */
  write(e: SceneElement): string {
    const text = JSON.stringify(e);
    this.texts.set(e, { version: e.version, nonce: e.versionNonce, text });
    return text;
  }
}

/** The body of a scene save, {"clientId","scene"}. Elements whose text is
 * kept from an earlier save are taken as they are; the others are written out
 * a slice at a time with a yield between slices, so that drawing on a large
 * board goes on while its first save is written. */
export async function sceneSaveBody(
  scene: Scene,
  clientId: string,
  texts: ElementTexts = new ElementTexts(),
  yieldNow: () => Promise<void> = () => new Promise((r) => setTimeout(r, 0)),
): Promise<Blob> {
  const elements = scene.elements as readonly SceneElement[];
  const out: string[] = new Array<string>(elements.length);
  let written = 0;
  for (let i = 0; i < elements.length; i++) {
    const e = elements[i]!;
    const known = texts.known(e);
    if (known !== undefined) {
      out[i] = known;
      continue;
    }
    if (written > 0 && written % SAVE_SLICE === 0) await yieldNow();
    out[i] = texts.write(e);
    written++;
  }
  const head = `{"clientId":${JSON.stringify(clientId)},"scene":{"appState":${JSON.stringify(scene.appState)},"elements":[`;
  return new Blob([head, out.join(","), "]}}"], { type: "application/json" });
}

/** Another page's elements as the reconciliation should see them: an element
 * at the same version and version nonce as the open scene's is the open
 * scene's own object, so that what did not change keeps everything the editor
 * has drawn for it. Null when no element differs from the open scene's. */
export function remoteChanges<T extends SceneElement>(local: readonly T[], remote: readonly T[]): T[] | null {
  const byId = new Map<string, T>();
  for (const e of local) byId.set(e.id, e);
  let changed = false;
  const out = remote.map((r) => {
    const l = byId.get(r.id);
    if (l !== undefined && l.version === r.version && l.versionNonce === r.versionNonce) return l;
    changed = true;
    return r;
  });
  return changed ? out : null;
}
