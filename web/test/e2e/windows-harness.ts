// Helpers of the popup windows' browser tests: the fixture's scope, pages in
// light or dark, hook posts as Claude Code sends them, and screenshots.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { FIX, type Server } from "./harness.js";

export const SCOPE = `${FIX.account}/${FIX.org1}`;
// The archived "Scratch idea" session of the fixture, as Claude Code knows it.
export const SCRATCH_CLI = "c2c2c2c2-0000-4000-8000-000000000001";

export function scoped(path: string): string {
  return path + (path.includes("?") ? "&" : "?") + "scope=" + encodeURIComponent(SCOPE);
}

export async function openPage(
  browser: Browser,
  server: Server,
  path: string,
  options: { colorScheme?: "light" | "dark"; width?: number; height?: number } = {},
): Promise<{ context: BrowserContext; page: Page }> {
  const context = await browser.newContext({
    colorScheme: options.colorScheme ?? "light",
    viewport: { width: options.width ?? 1040, height: options.height ?? 860 },
  });
  const page = await context.newPage();
  await page.goto(server.url + scoped(path));
  return { context, page };
}

/** Posts one hook event for a Claude Code session, as Claude Code does. */
export async function hook(server: Server, sessionId: string, event: string, extra: Record<string, unknown> = {}): Promise<void> {
  const r = await fetch(`${server.url}/api/hook`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ session_id: sessionId, hook_event_name: event, ...extra }),
  });
  if (r.status !== 204) throw new Error(`hook ${event}: ${r.status}`);
}

export async function api<T>(server: Server, method: string, path: string, body?: unknown): Promise<T> {
  const r = await fetch(server.url + scoped(path), {
    method,
    headers: body === undefined ? {} : { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (!r.ok) throw new Error(`${method} ${path}: ${r.status} ${await r.text()}`);
  const text = await r.text();
  return (text ? JSON.parse(text) : undefined) as T;
}

/** Saves a screenshot where VELQUIN_SHOTS points, when it is set. */
/** The address of the fixture's "Parser notes" artifact. */
export async function parserNotes(server: Server): Promise<string> {
  const p = await api<{ artifacts: { url: string; title: string }[] }>(server, "GET", "/api/sessions");
  return p.artifacts.find((a) => a.title === "Parser notes")!.url;
}

export async function shot(page: Page, name: string): Promise<void> {
  const dir = process.env.VELQUIN_SHOTS;
  if (!dir) return;
  mkdirSync(dir, { recursive: true });
  await page.screenshot({ path: join(dir, `${name}.png`) });
}

/** The comments and events windows as the window-walking tests open them:
 * where each is, and what shows once it is ready (the comments window with
 * the fixture's "See the log" comment selected). */
export const popupWindows: { name: string; path: () => string; ready: (page: Page) => Promise<void> }[] = [
    {
      name: "comments window",
      path: () => "/comments",
      ready: async (p) => {
        await p.getByRole("region", { name: "Comments", exact: true }).getByText("See the log").click();
        await p.getByRole("region", { name: "Comment", exact: true }).getByText("See the log").waitFor();
      },
    },
    { name: "events window", path: () => "/events", ready: (p) => p.locator(".day-title").first().waitFor() },
];
