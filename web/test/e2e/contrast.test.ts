// Every text the client shows, in every window and in both schemes, against
// what is drawn under it: its colour and the backgrounds below it at its
// place (the elements the browser finds there, and the ones between them and
// the text), composed with their opacities, must differ by at least 4.5:1
// (WCAG AA for normal text). Text of a disabled control is not counted (WCAG
// asks nothing of it), nor the whiteboard editor's own interface.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import type { Browser, Page } from "playwright-core";
import { FIX, launchBrowser, startServer, type Server } from "./harness.js";
import { api, hook, parserNotes, popupWindows, scoped, SCRATCH_CLI, shot } from "./windows-harness.js";

let server: Server;
let browser: Browser;
let boardId = "";
let artifactId = "";

const MINIMUM = 4.5;

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  const notesUrl = await parserNotes(server);
  artifactId = notesUrl.split("/").pop()!;
  boardId = (await api<{ id: string }>(server, "POST", "/api/boards", { name: "Contrast check" })).id;
  const tab = `/sessions/${FIX.parser}`;
  // As the page writes a tab: its address names the scope, so that following
  // the shown tab keeps the page on this scope.
  const model = { version: 1, root: { type: "tabset", id: "main", tabs: [{ id: tab, data: { href: scoped(tab) } }], selectedId: tab } };
  await api(server, "POST", "/api/layouts", { name: "Default", model });
  await api(server, "POST", "/api/layouts", { name: "Review", model });
  const resolved = await api<{ id: string }>(server, "POST", "/api/comments", { target: { kind: "session", id: FIX.parser }, body: "Old note, resolved" });
  await api(server, "PATCH", `/api/comments/${resolved.id}`, { resolved: true });
  await api(server, "POST", "/api/comments", { target: { kind: "session", id: FIX.parser }, body: "See the log\nhttps://www.example.org/builds/42" });
  await api(server, "POST", "/api/comments", { target: { kind: "artifact", url: notesUrl }, body: "Notes need a summary" });
  // One session waits for the user and one runs: their status texts (the
  // layouts' counts, the events window's "waiting", "running" and "now")
  // are drawn in the status colours.
  await hook(server, FIX.parserCli, "UserPromptSubmit", { prompt: "Refactor the tokenizer loop", prompt_id: "p-1" });
  await hook(server, FIX.parserCli, "Notification");
  await hook(server, SCRATCH_CLI, "UserPromptSubmit", { prompt: "Write the release notes", prompt_id: "p-2" });
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

interface Low {
  text: string;
  ratio: number;
  color: string;
  background: string;
  where: string;
}

/** The texts of the page whose contrast with what is drawn under them is
 * below the minimum. Runs in the page. */
function lowContrast(minimum: number): Low[] {
  const canvas = document.createElement("canvas");
  canvas.width = canvas.height = 1;
  const ctx = canvas.getContext("2d", { willReadFrequently: true })!;
  const parsed = new Map<string, [number, number, number, number]>();
  /** Any CSS colour as sRGB 0–255 and alpha 0–1, as the browser paints it. */
  const rgba = (css: string): [number, number, number, number] => {
    let c = parsed.get(css);
    if (c) return c;
    ctx.clearRect(0, 0, 1, 1);
    ctx.fillStyle = "#000";
    ctx.fillStyle = css;
    ctx.fillRect(0, 0, 1, 1);
    const d = ctx.getImageData(0, 0, 1, 1).data;
    c = [d[0]!, d[1]!, d[2]!, d[3]! / 255];
    parsed.set(css, c);
    return c;
  };
  const over = (top: [number, number, number, number], under: [number, number, number]): [number, number, number] =>
    [0, 1, 2].map((i) => top[i]! * top[3] + under[i]! * (1 - top[3])) as [number, number, number];
  const luminance = (c: [number, number, number]) => {
    const [r, g, b] = c.map((v) => {
      const s = v / 255;
      return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r! + 0.7152 * g! + 0.0722 * b!;
  };
  const opacity = (el: Element | null) => {
    let o = 1;
    for (let e = el; e; e = e.parentElement) o *= Number(getComputedStyle(e).opacity);
    return o;
  };
  const hex = (c: number[]) => "#" + c.slice(0, 3).map((v) => Math.round(v).toString(16).padStart(2, "0")).join("");
  const root = getComputedStyle(document.documentElement).colorScheme.includes("dark") && matchMedia("(prefers-color-scheme: dark)").matches;
  const canvasColour: [number, number, number] = root ? [18, 18, 18] : [255, 255, 255];
  const background = (e: Element) => {
    const [r, g, b, a] = rgba(getComputedStyle(e).backgroundColor);
    return [r, g, b, a * opacity(e)] as [number, number, number, number];
  };

  const low: Low[] = [];
  const texts: { node: Node; el: Element; text: string; color: string }[] = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const text = (n.textContent ?? "").trim();
    const el = n.parentElement;
    if (!text || !el || el.closest(".excalidraw, script, style, noscript, title")) continue;
    if (el.closest(":disabled, [aria-disabled='true'], [data-disabled]")) continue;
    const style = getComputedStyle(el);
    const color = el instanceof SVGElement ? style.fill : style.color;
    texts.push({ node: n, el, text, color });
  }
  // The placeholders of empty fields are text the page shows too.
  for (const field of Array.from(document.querySelectorAll<HTMLInputElement | HTMLTextAreaElement>("input[placeholder], textarea[placeholder]"))) {
    if (field.value !== "" || field.disabled) continue;
    texts.push({ node: field, el: field, text: field.placeholder, color: getComputedStyle(field, "::placeholder").color });
  }

  for (const { node, el, text, color } of texts) {
    const style = getComputedStyle(el);
    if (style.visibility !== "visible") continue;
    let rect: DOMRect | undefined;
    if (node === el) rect = el.getBoundingClientRect();
    else {
      const range = document.createRange();
      range.selectNodeContents(node);
      rect = Array.from(range.getClientRects()).find((r) => r.width > 0 && r.height > 0);
    }
    if (!rect || rect.width === 0 || rect.bottom <= 0 || rect.right <= 0 || rect.top >= innerHeight || rect.left >= innerWidth) continue;
    const x = Math.min(Math.max(rect.left + Math.min(rect.width / 2, 8), 0), innerWidth - 1);
    const y = Math.min(Math.max(rect.top + rect.height / 2, 0), innerHeight - 1);
    const stack = document.elementsFromPoint(x, y);
    const at = stack.findIndex((e) => e === el || e.contains(el));
    if (at < 0) continue; // clipped away, or under something
    // Under something drawn above it (a menu, a dialog): not shown.
    if (stack.slice(0, at).some((e) => !el.contains(e) && background(e)[3] > 0.05)) continue;
    const textColour = rgba(color);
    const alpha = textColour[3] * opacity(el);
    if (alpha === 0) continue;
    // From the bottom up: what the browser found below, then the elements
    // between the one it found and the text.
    const between: Element[] = [];
    for (let e: Element | null = el; e && e !== stack[at]; e = e.parentElement) between.unshift(e);
    const layers = [...stack.slice(at).reverse(), ...between];
    let under = canvasColour;
    for (const layer of layers) under = over(background(layer), under);
    const fg = over([textColour[0], textColour[1], textColour[2], alpha], under);
    const [l1, l2] = [luminance(fg), luminance(under)].sort((a, b) => b - a);
    const ratio = (l1! + 0.05) / (l2! + 0.05);
    if (ratio < minimum) {
      const where = [el, el.parentElement].map((e) => (e ? `${e.tagName.toLowerCase()}${e.classList.length ? "." + Array.from(e.classList).join(".") : ""}` : "")).join(" < ");
      low.push({ text: text.slice(0, 40), ratio: Math.round(ratio * 100) / 100, color: hex(fg), background: hex(under), where });
    }
  }
  return low;
}

describe("text contrast", () => {
  // The session's row in the sidebar; the pane of the layout shown may hold
  // another, hidden, link of the same name.
  const row = (p: Page) => p.getByRole("link", { name: "Fix the parser", exact: true }).filter({ visible: true }).first().waitFor();
  const windows: { name: string; path: () => string; ready: (page: Page) => Promise<void> }[] = [
    { name: "main window", path: () => "/", ready: row },
    {
      name: "main window with the palette open",
      path: () => "/",
      ready: async (p) => {
        await row(p);
        await p.keyboard.press("Control+k");
        await p.getByRole("dialog", { name: "Search" }).getByRole("option").first().waitFor();
      },
    },
    {
      name: "session pane",
      path: () => `/sessions/${FIX.parser}`,
      ready: (p) => p.locator(`[data-session-pane="${FIX.parser}"]`).getByRole("article").or(p.getByText("No messages yet")).first().waitFor(),
    },
    {
      // Opened in the shown layout beside its session's tab: the strip shows
      // an inactive tab.
      name: "artifact pane",
      path: () => `/artifacts/${artifactId}`,
      ready: async (p) => {
        await p.locator(".pane-title", { hasText: "Parser notes" }).first().waitFor();
        await p.locator(".dv-tab.dv-inactive-tab .ws-tab-title").first().waitFor();
      },
    },
    { name: "board tab", path: () => `/boards/${boardId}`, ready: (p) => p.locator(".excalidraw canvas").first().waitFor() },
    { name: "boards window", path: () => "/boards", ready: (p) => p.getByText("Empty board").first().waitFor() },
    ...popupWindows,
    {
      name: "main window's layouts with a waiting count",
      path: () => "/",
      ready: async (p) => {
        await row(p);
        await p.locator(".layouts-header .layout-count.waiting").waitFor();
      },
    },
    {
      name: "events window's waiting and running states",
      path: () => "/events",
      ready: async (p) => {
        for (const state of [".away-waiting .away-text", ".away-running .away-text", ".state-waiting", ".state-now"]) await p.locator(state).first().waitFor();
      },
    },
  ];

  for (const scheme of ["light", "dark"] as const) {
    for (const w of windows) {
      it(`keeps every text at ${MINIMUM}:1 or more: ${w.name}, ${scheme}`, async () => {
        const context = await browser.newContext({ colorScheme: scheme, viewport: { width: 1280, height: 860 } });
        const page = await context.newPage();
        await page.goto(server.url + scoped(w.path()));
        await w.ready(page);
        await page.evaluate(() => document.fonts.ready.then(() => undefined));
        const low = await page.evaluate(lowContrast, MINIMUM);
        if (low.length > 0) await shot(page, `contrast-${w.name.replace(/ /gu, "-")}-${scheme}`);
        await context.close();
        assert.deepEqual(low.map((l) => `${l.ratio}:1 "${l.text}" ${l.color} on ${l.background} (${l.where})`), []);
      });
    }
  }
});
