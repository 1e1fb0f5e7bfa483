// Board rules that need no editor: which elements are cards, what a card
// links to, what a save keeps, when a change counts, and the preview's
// stand-ins for cards.
import type { Artifact, SessionsPayload } from "../contract/records";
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
const CARD_WIDTH = 280;
const CARD_HEIGHT = 112;
const CARD_GAP = 20;

/** What a card links to, when the element is a card. */
export function cardTarget(el: Pick<SceneElement, "type" | "link">): DropTarget | null {
  if (el.type !== "embeddable" || typeof el.link !== "string") return null;
  return parseDrop("", el.link)[0] ?? null;
}

const targetKeyOf = (t: DropTarget) => (t.kind === "session" ? `s:${t.id}` : `a:${t.url}`);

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

/** The scene's own settings that a save keeps. */
export function pickAppState(appState: Record<string, unknown>): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const key of ["viewBackgroundColor", "gridModeEnabled", "gridSize", "gridStep"]) if (key in appState) out[key] = appState[key];
  return out;
}

/** An element's version and version nonce, as the saved-state records
 * them. */
export function versionKey(e: SceneElement): string {
  return `${String(e.version)}/${String(e.versionNonce)}`;
}

/** The elements a save would send that the server does not hold at that
 * version and version nonce (`stored`: "version/nonce" by id). */
export function unsavedElements<T extends SceneElement>(elements: readonly T[], stored: ReadonlyMap<string, string>, now: number): T[] {
  return elementsToSave(elements, now).filter((e) => stored.get(e.id) !== versionKey(e));
}

/** One element per id, the one the editor's reconciliation would take: the
 * higher version, at the same version the smaller version nonce. */
export function newestById<T extends SceneElement>(elements: readonly T[]): T[] {
  const byId = new Map<string, T>();
  for (const e of elements) {
    const held = byId.get(e.id);
    if (held === undefined || newer(e, held)) byId.set(e.id, e);
  }
  return [...byId.values()];
}

function newer(a: SceneElement, b: SceneElement): boolean {
  const va = a.version ?? 0;
  const vb = b.version ?? 0;
  if (va !== vb) return va > vb;
  return (a.versionNonce ?? 0) < (b.versionNonce ?? 0);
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

/** How far, in pixels of a preview of this width, a freehand stroke of a
 * preview may stray from the drawn one. A preview shows a board at a
 * fraction of its size, where a stroke's points are far less than a pixel
 * apart, and drawing each of them took most of a preview's time. */
const PREVIEW_WIDTH = 320;
const PREVIEW_TOLERANCE_PX = 0.5;

type Point = readonly [number, number];

/** The indexes of the points a simplified line keeps: the ends, and every
 * point farther than `tolerance` from the line between the kept ones around
 * it (Douglas and Peucker's method). */
function keptPoints(points: readonly Point[], tolerance: number): number[] {
  const keep = new Uint8Array(points.length);
  keep[0] = keep[points.length - 1] = 1;
  const spans: [number, number][] = [[0, points.length - 1]];
  while (spans.length > 0) {
    const [a, b] = spans.pop()!;
    const [ax, ay] = points[a]!;
    const [bx, by] = points[b]!;
    const dx = bx - ax, dy = by - ay;
    const length = Math.hypot(dx, dy);
    let far = -1, farthest = tolerance;
    for (let i = a + 1; i < b; i++) {
      const [px, py] = points[i]!;
      const d = length === 0 ? Math.hypot(px - ax, py - ay) : Math.abs(dy * (px - ax) - dx * (py - ay)) / length;
      if (d > farthest) {
        far = i;
        farthest = d;
      }
    }
    if (far < 0) continue;
    keep[far] = 1;
    spans.push([a, far], [far, b]);
  }
  return keep.reduce<number[]>((out, k, i) => (k ? (out.push(i), out) : out), []);
}

const isPoint = (p: unknown): p is Point => Array.isArray(p) && typeof p[0] === "number" && typeof p[1] === "number";

// How the editor's freehand drawing (perfect-freehand, as the editor sets
// it up) makes up a pressure for a stroke drawn without one: from the
// distance between points, relative to the stroke's size.
const PRESSURE_CHANGE = 0.275;
const strokeSize = (e: SceneElement) => (typeof e.strokeWidth === "number" ? e.strokeWidth : 2) * 4.25;

/** The pressures the editor makes up for a stroke drawn without any, point
 * by point; a stroke kept with fewer points keeps its width with them. */
function madeUpPressures(points: readonly Point[], size: number): number[] {
  const step = (i: number) => {
    const near = Math.min(1, Math.hypot(points[i]![0] - points[i - 1]![0], points[i]![1] - points[i - 1]![1]) / size);
    return (prev: number) => Math.min(1, prev + (Math.min(1, 1 - near) - prev) * near * PRESSURE_CHANGE);
  };
  let prev = 0.5;
  for (let i = 1; i < Math.min(10, points.length); i++) prev = (prev + step(i)(prev)) / 2;
  const out = [prev];
  for (let i = 1; i < points.length; i++) out.push((prev = step(i)(prev)));
  return out;
}

/** A freehand stroke with only the points a preview of a board this size
 * shows, with their pressures (made up as the editor does when the stroke
 * has none, since it would make them up from the fewer points otherwise,
 * drawing the stroke thinner); any other element as it is. */
export function previewElement(e: SceneElement, boardSize: number): SceneElement {
  const points = e["points"];
  if (e.type !== "freedraw" || !Array.isArray(points) || points.length <= 2 || !points.every(isPoint) || !(boardSize > 0)) return e;
  const picked = keptPoints(points, (PREVIEW_TOLERANCE_PX * boardSize) / PREVIEW_WIDTH);
  if (picked.length === points.length) return e;
  const given = e["pressures"];
  const pressures = e["simulatePressure"] === false && Array.isArray(given) && given.length === points.length ? given : madeUpPressures(points, strokeSize(e));
  return { ...e, points: picked.map((i) => points[i]), pressures: picked.map((i) => pressures[i]), simulatePressure: false };
}

/** The larger side of the box around the live elements. */
function boardSize(elements: readonly SceneElement[]): number {
  let left = Infinity, top = Infinity, right = -Infinity, bottom = -Infinity;
  for (const e of elements) {
    if (e.isDeleted || typeof e.x !== "number" || typeof e.y !== "number") continue;
    left = Math.min(left, e.x);
    top = Math.min(top, e.y);
    right = Math.max(right, e.x + Math.abs(e.width ?? 0));
    bottom = Math.max(bottom, e.y + Math.abs(e.height ?? 0));
  }
  return Math.max(right - left, bottom - top, 0);
}

export function previewParts(elements: readonly SceneElement[], payload: SessionsPayload | undefined): PreviewPart[] {
  const parts: PreviewPart[] = [];
  const size = boardSize(elements);
  for (const e of elements) {
    if (e.isDeleted) continue;
    const target = cardTarget(e);
    if (target === null) {
      parts.push({ kind: "element", element: previewElement(e, size) });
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

/** Rendered previews, one per board: a board's newer preview (another scene
 * version, colour scheme or card titles) replaces its older one, so the
 * cache grows with the boards, not with every save of them. */
export class PreviewCache {
  private readonly byBoard = new Map<string, { key: string; svg: string }>();

  /** The board's preview made under `key`, if it is the one kept. */
  get(boardId: string, key: string): string | undefined {
    const kept = this.byBoard.get(boardId);
    return kept?.key === key ? kept.svg : undefined;
  }

  set(boardId: string, key: string, svg: string): void {
    this.byBoard.set(boardId, { key, svg });
  }

  get size(): number {
    return this.byBoard.size;
  }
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

/** What a move of an element changes: where it is, and its version. */
const MOVE_MEMBERS = new Set(["x", "y", "version", "versionNonce", "updated"]);

/** Whether `next` is `element` moved and nothing else. */
export function isMoveOf(element: SceneElement, next: SceneElement): boolean {
  for (const k of ["x", "y", "version", "versionNonce"]) if (typeof next[k] !== "number") return false;
  for (const k of new Set([...Object.keys(element), ...Object.keys(next)])) {
    if (MOVE_MEMBERS.has(k)) continue;
    const a = element[k];
    const b = next[k];
    if (a === b) continue;
    if (typeof a !== "object" || typeof b !== "object" || a === null || b === null || JSON.stringify(a) !== JSON.stringify(b)) return false;
  }
  return true;
}

/** The reconciled scene with every element taken from another page that is
 * only a move of the open scene's element given as that element, moved in
 * place: the editor keeps what it has drawn for it, as when the user drags
 * it. */
export function movesInPlace<T extends SceneElement>(reconciled: readonly T[], local: readonly T[]): T[] {
  const byId = new Map<string, T>();
  for (const e of local) byId.set(e.id, e);
  return reconciled.map((e) => {
    const own = byId.get(e.id);
    if (own === undefined || own === e || !isMoveOf(own, e)) return e;
    for (const k of MOVE_MEMBERS) if (k in e) (own as SceneElement)[k] = e[k];
    return own;
  });
}

/** Which activations of cards open them. The editor activates a card on a
 * click on its middle, so a double click activates it twice, however long
 * the page takes between the two: what opened a card in one series of
 * clicks (the clicks a double click is made of) opens it only once. On a
 * slow page the editor may also activate a card it had under the pointer
 * before, when the click is on another: an activation opens its card only
 * when the last click was on it. */
export class CardOpenings {
  private opened: string | null = null;
  private at: { x: number; y: number } | null = null;

  /** A click on the board at a point of the scene, `count` its place in its
   * series (the event's `detail`: 1 for a single click, 2 for the second of
   * a double click). */
  click(count: number, at: { x: number; y: number }): void {
    this.at = at;
    if (count <= 1) this.opened = null;
  }

  /** Whether the editor's activation of card `el` opens it now. */
  activated(el: Pick<SceneElement, "id" | "x" | "y" | "width" | "height">): boolean {
    const at = this.at;
    const { x = 0, y = 0, width = 0, height = 0 } = el;
    if (at === null || at.x < x || at.x > x + width || at.y < y || at.y > y + height) return false;
    return this.followed(el.id);
  }

  /** Whether following card `id`'s link (a click on its link) opens it now. */
  followed(id: string): boolean {
    if (this.opened === id) return false;
    this.opened = id;
    return true;
  }
}
