// Every window and pane kind of the web client in Chromium against the real
// server: nothing is fetched from outside the server's origin (the page's
// policy would refuse it, and the whiteboard's fonts must come from the
// server's "/fonts/"), and no console error shows other than the API answers
// a page expects (a reply route's 404 for a comment without a reply).
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { FIX, launchBrowser, startServer, until, type Server } from "./harness.js";
import { api, parserNotes, popupWindows, scoped, shot } from "./windows-harness.js";

let server: Server;
let browser: Browser;
let boardId = "";
let artifactId = "";

const PNG = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAIAAAAmkwkpAAAAEUlEQVR4nGP4z8DAwMDAwMAAAA8AAQfE5gYAAAAASUVORK5CYII=";

/** A text element as the whiteboard editor saves it: drawn in its own font. */
function textElement(id: string, text: string) {
  return {
    id, type: "text", x: 100, y: 100, width: 200, height: 25, angle: 0, strokeColor: "#1e1e1e", backgroundColor: "transparent",
    fillStyle: "solid", strokeWidth: 2, strokeStyle: "solid", roughness: 1, opacity: 100, groupIds: [], frameId: null, roundness: null,
    seed: 3, version: 2, versionNonce: 11, index: "a0", isDeleted: false, boundElements: null, updated: Date.now(), link: null,
    locked: false, text, fontSize: 20, fontFamily: 5, textAlign: "left", verticalAlign: "top", containerId: null, originalText: text,
    autoResize: true, lineHeight: 1.25,
  };
}

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  const notesUrl = await parserNotes(server);
  artifactId = notesUrl.split("/").pop()!;
  const board = await api<{ id: string; version: number }>(server, "POST", "/api/boards", { name: "Fonts check" });
  boardId = board.id;
  await api(server, "PUT", `/api/boards/${boardId}/scene`, {
    scene: { elements: [textElement("t1", "Handwritten note")], appState: { viewBackgroundColor: "#ffffff" } },
    clientId: "00000000-0000-4000-8000-000000000000",
  });
  await api(server, "POST", "/api/comments", {
    target: { kind: "session", id: FIX.parser },
    body: "See the log\nhttps://www.example.org/builds/42",
    files: [{ name: "shot.png", data: PNG }],
  });
  await api(server, "POST", "/api/comments", { target: { kind: "artifact", url: notesUrl }, body: "Notes need a summary" });
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

interface Watch {
  outside: string[];
  errors: string[];
  fonts: number[];
}

/** A context whose requests and console errors are noted. */
async function watched(colorScheme: "light" | "dark" = "light"): Promise<{ context: BrowserContext; watch: Watch }> {
  const context = await browser.newContext({ colorScheme, viewport: { width: 1280, height: 860 } });
  const watch: Watch = { outside: [], errors: [], fonts: [] };
  const origin = new URL(server.url).origin;
  context.on("request", (r) => {
    const u = new URL(r.url());
    if ((u.protocol === "http:" || u.protocol === "https:" || u.protocol === "ws:" || u.protocol === "wss:") && u.origin !== origin) watch.outside.push(r.url());
  });
  context.on("response", (r) => {
    if (new URL(r.url()).pathname.startsWith("/fonts/")) watch.fonts.push(r.status());
  });
  const onPage = (page: Page) =>
    page.on("console", (m) => {
      if (m.type() !== "error") return;
      const at = m.location().url;
      // A reply that does not exist yet, and the conversation of a session
      // without a transcript, are answered 404, as the page expects.
      if (/^Failed to load resource: the server responded with a status of 404/u.test(m.text()) &&
        /\/api\/(comments\/[^/]+\/reply|sessions\/[^/]+\/conversation)(\?|$)/u.test(at)) return;
      watch.errors.push(`${m.text()} (${at})`);
    });
  context.on("page", onPage);
  return { context, watch };
}

async function fontsSettled(page: Page) {
  await page.evaluate(() => document.fonts.ready.then(() => undefined));
}

describe("every window", () => {
  const kinds: { name: string; path: () => string; ready: (page: Page) => Promise<void>; drawsFonts?: boolean }[] = [
    { name: "main window", path: () => "/", ready: (p) => p.getByRole("link", { name: "Fix the parser", exact: true }).first().waitFor() },
    {
      name: "session pane",
      path: () => `/sessions/${FIX.parser}`,
      ready: (p) => p.locator(`[data-session-pane="${FIX.parser}"]`).getByRole("article").or(p.getByText("No messages yet")).first().waitFor(),
    },
    { name: "artifact pane", path: () => `/artifacts/${artifactId}`, ready: (p) => p.locator(".pane-title", { hasText: "Parser notes" }).first().waitFor() },
    {
      name: "board tab",
      path: () => `/boards/${boardId}`,
      ready: async (p) => {
        await p.locator(".excalidraw canvas").first().waitFor();
      },
      drawsFonts: true,
    },
    {
      name: "boards window",
      path: () => "/boards",
      ready: async (p) => {
        // The preview draws the note in the board's font, inlined whole.
        const src = await p.locator(".board-preview img").first().getAttribute("src");
        const svg = decodeURIComponent(src!.replace(/^data:image\/svg\+xml;charset=utf-8,/u, ""));
        assert.match(svg, /@font-face \{ font-family: Excalifont; src: url\(data:font\/woff2;base64,[A-Za-z0-9+/=]{1000,}\); \}/u);
        assert.match(svg, /Handwritten note/u);
      },
      drawsFonts: true,
    },
    ...popupWindows,
  ];

  for (const scheme of ["light", "dark"] as const) {
    for (const kind of kinds) {
      it(`fetches nothing from outside and logs no error: ${kind.name}, ${scheme}`, async () => {
        const { context, watch } = await watched(scheme);
        const page = await context.newPage();
        await page.goto(server.url + scoped(kind.path()));
        await kind.ready(page);
        await fontsSettled(page);
        if (kind.drawsFonts) {
          // The whiteboard's fonts come from this server.
          await until(() => watch.fonts.length > 0, "a font asked of the server").catch(() => undefined);
          await fontsSettled(page);
          assert.ok(watch.fonts.length > 0, "no font was asked of the server");
          assert.ok(watch.fonts.every((s) => s === 200), `fonts answered ${watch.fonts.join(", ")}`);
        }
        if (kind.name === "boards window" || kind.name === "comments window") await shot(page, `${kind.name.replace(" ", "-")}-${scheme}`);
        assert.deepEqual(watch.outside, [], "requests left the server's origin");
        assert.deepEqual(watch.errors, [], "console errors");
        await context.close();
      });
    }
  }
});
