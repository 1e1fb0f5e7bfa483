// Helpers of the board browser tests: drawing with the mouse, the stored
// scene, and what a page's editor shows.
import type { Page } from "playwright-core";
import type { Server } from "./harness.js";
import { api } from "./windows-harness.js";

export interface StoredScene {
  savedBy: string | null;
  version: number;
  scene: { elements: { id: string; type: string; isDeleted?: boolean; link?: string }[] };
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

/** A drawn board as users make them: `strokes` freehand strokes of `points`
 * points each, as the editor saves them. */
export function freehandStrokes(strokes: number, points: number): Record<string, unknown>[] {
  return Array.from({ length: strokes }, (_, i) => ({
    id: `stroke-${i}`, type: "freedraw", x: (i % 20) * 90, y: Math.floor(i / 20) * 70, width: points / 2, height: 60, angle: 0,
    strokeColor: "#1e1e1e", backgroundColor: "transparent", fillStyle: "solid", strokeWidth: 2, strokeStyle: "solid", roughness: 1,
    opacity: 100, groupIds: [], frameId: null, roundness: null, seed: i + 1, version: 3, versionNonce: i * 7919 + 1, isDeleted: false,
    boundElements: null, updated: Date.now(), link: null, locked: false, pressures: [], simulatePressure: true, lastCommittedPoint: null,
    points: Array.from({ length: points }, (_, k) => [k / 2, Math.round(Math.sin((k + i) / 7) * 25 * 100) / 100]),
  }));
}
