// Helpers of the board browser tests: drawing with the mouse, the stored
// scene, and what a page's editor shows.
import type { Page } from "playwright-core";
import type { Server } from "./harness.js";
import { api } from "./windows-harness.js";

export interface StoredScene {
  savedBy: string | null;
  version: number;
  scene: { elements: { id: string; type: string; isDeleted?: boolean; link?: string; x?: number; y?: number; version?: number }[] };
}

export const storedScene = (server: Server, id: string) => api<StoredScene>(server, "GET", `/api/boards/${id}/scene`);
export const live = (s: StoredScene) => s.scene.elements.filter((e) => !e.isDeleted);

/** Draws a rectangle by dragging on the canvas. */
export async function drawRectangle(page: Page, x: number, y: number) {
  await page.getByTitle(/^Rectangle/).click();
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + 120, y + 80, { steps: 5 });
  await page.mouse.up();
  await page.keyboard.press("Escape");
}

/** The number of shapes the page's editor shows, as its own properties
 * panel counts them (opened with Alt and "/"). */
export async function shapesShown(page: Page): Promise<number> {
  const panel = page.locator(".exc-stats");
  if (!(await panel.isVisible())) {
    await page.locator(".excalidraw canvas").last().click({ position: { x: 5, y: 5 } });
    await page.keyboard.press("Alt+Slash");
  }
  const row = panel.locator(".exc-stats__row", { hasText: "Shapes" }).first();
  const text = (await row.textContent()) ?? "";
  return Number(/(\d+)\s*$/u.exec(text)?.[1] ?? NaN);
}

const DIGITS = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

/** The editor's order key of the `i`th element of a scene, as it gives
 * them: "a0" to "az", then "b00" on. */
function orderKey(i: number): string {
  return i < 62 ? `a${DIGITS[i]}` : `b${DIGITS[Math.floor((i - 62) / 62)]}${DIGITS[(i - 62) % 62]}`;
}

/** A drawn board as users make them: `strokes` freehand strokes of `points`
 * points each, as the editor saves them. */
export function freehandStrokes(strokes: number, points: number): Record<string, unknown>[] {
  return Array.from({ length: strokes }, (_, i) => ({
    id: `stroke-${i}`, type: "freedraw", x: (i % 20) * 90, y: Math.floor(i / 20) * 70, width: points / 2, height: 60, angle: 0,
    strokeColor: "#1e1e1e", backgroundColor: "transparent", fillStyle: "solid", strokeWidth: 2, strokeStyle: "solid", roughness: 1,
    opacity: 100, groupIds: [], frameId: null, roundness: null, seed: i + 1, version: 3, versionNonce: i * 7919 + 1, isDeleted: false,
    boundElements: null, updated: Date.now(), link: null, locked: false, pressures: [], simulatePressure: true, lastCommittedPoint: null, index: orderKey(i),
    points: Array.from({ length: points }, (_, k) => [k / 2, Math.round(Math.sin((k + i) / 7) * 25 * 100) / 100]),
  }));
}

/** Drops a PNG image of noise, of about `bytes` bytes, on the page at a
 * point, as a user drops a file; resolves to its size. */
export function dropImage(page: Page, bytes: number, x: number, y: number): Promise<number> {
  return page.evaluate(
    async ({ bytes, x, y }) => {
      // Noise does not compress: about three bytes a pixel.
      const side = Math.round(Math.sqrt(bytes / 3.45));
      const canvas = new OffscreenCanvas(side, side);
      const g = canvas.getContext("2d")!;
      const pixels = g.createImageData(side, side);
      const d = pixels.data;
      for (let i = 0; i < d.length; i += 65_536) crypto.getRandomValues(d.subarray(i, Math.min(d.length, i + 65_536)));
      for (let i = 3; i < d.length; i += 4) d[i] = 255;
      g.putImageData(pixels, 0, 0);
      const blob = await canvas.convertToBlob({ type: "image/png" });
      const files = new DataTransfer();
      files.items.add(new File([blob], "noise.png", { type: "image/png" }));
      document.elementFromPoint(x, y)!.dispatchEvent(new DragEvent("drop", { dataTransfer: files, clientX: x, clientY: y, bubbles: true, cancelable: true }));
      return blob.size;
    },
    { bytes, x, y },
  );
}

/** The keys this browser holds in local storage for copies of a board, with
 * the length of each value. */
export function keptCopies(page: Page, boardId: string): Promise<{ key: string; length: number; images: boolean }[]> {
  return page.evaluate((id) => {
    const out: { key: string; length: number; images: boolean }[] = [];
    for (let i = 0; i < localStorage.length; i++) {
      const key = localStorage.key(i)!;
      if (key.startsWith(`quillow:unsaved-board:${id}:`) || key.startsWith(`quillow:unsaved-board-images:${id}:`)) {
        out.push({ key, length: localStorage.getItem(key)!.length, images: key.startsWith("quillow:unsaved-board-images:") });
      }
    }
    return out;
  }, boardId);
}

/** The position of the one element of the board, as the page's editor shows
 * it in its properties panel once everything is selected. */
export async function onlyElementAt(page: Page): Promise<{ x: number; y: number }> {
  await page.locator(".excalidraw canvas").last().click({ position: { x: 5, y: 5 } });
  await page.keyboard.press("Control+a");
  const panel = page.locator(".exc-stats");
  if (!(await panel.isVisible())) await page.keyboard.press("Alt+Slash");
  const at = async (axis: string) => Number(await panel.locator(`[data-testid="${axis}"] input`).inputValue());
  return { x: await at("X"), y: await at("Y") };
}

/** The records of copies of a board that this browser holds in IndexedDB,
 * with the number of elements of each copy's shapes (null for its images)
 * and the length of each value. */
export function journaledCopies(page: Page, boardId: string): Promise<{ key: string; length: number; elements: number | null }[]> {
  return page.evaluate(
    (id) =>
      new Promise<{ key: string; length: number; elements: number | null }[]>((done, fail) => {
        const opened = indexedDB.open("quillow-kept");
        opened.onerror = () => fail(new Error("IndexedDB cannot be opened"));
        opened.onsuccess = () => {
          const db = opened.result;
          if (!db.objectStoreNames.contains("values")) {
            db.close();
            return done([]);
          }
          const out: { key: string; length: number; elements: number | null }[] = [];
          const cursor = db.transaction("values", "readonly").objectStore("values").openCursor();
          cursor.onsuccess = () => {
            const c = cursor.result;
            if (c === null) {
              db.close();
              return done(out);
            }
            const key = String(c.key);
            const value = String(c.value);
            if (key.startsWith(`quillow:unsaved-board:${id}:`)) out.push({ key, length: value.length, elements: (JSON.parse(value) as { elements: unknown[] }).elements.length });
            else if (key.startsWith(`quillow:unsaved-board-images:${id}:`)) out.push({ key, length: value.length, elements: null });
            c.continue();
          };
          cursor.onerror = () => fail(new Error("IndexedDB cannot be read"));
        };
      }),
    boardId,
  );
}

/** Fills the local storage of the page's origin, as other pages of the
 * origin can: afterwards no value of more than a few characters fits. */
export function fillLocalStorage(page: Page): Promise<number> {
  return page.evaluate(() => {
    let chunk = "x".repeat(1 << 20);
    let n = 0;
    let filled = 0;
    while (chunk.length > 0) {
      try {
        localStorage.setItem(`filler:${n++}`, chunk);
        filled += chunk.length;
      } catch {
        chunk = chunk.slice(0, chunk.length >> 1);
      }
    }
    return filled;
  });
}
