// The boards window and a board tab in Chromium against the real server: a
// board is created, drawn on, saved, reloaded, merged live into a second page,
// given cards by dropping and pasting items, and previewed in the boards
// window.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import type { Page } from "playwright-core";
import { FIX, serverAndBrowser, until } from "./harness.js";
import { api, openPage, shot } from "./windows-harness.js";
import { drawRectangle, live, storedScene } from "./board-harness.js";

const running = serverAndBrowser();

interface Payload {
  boards: { id: string; name: string }[];
  artifacts: { url: string; title: string }[];
}

const scene = (id: string) => storedScene(running.server, id);

/** The card drawn with its centre at a point of the page, if any. */
async function cardAt(page: Page, x: number, y: number): Promise<string | undefined> {
  for (const card of await page.locator(".board-card-embed").all()) {
    const box = await card.boundingBox();
    if (box && Math.abs(box.x + box.width / 2 - x) <= 2 && Math.abs(box.y + box.height / 2 - y) <= 2) return (await card.textContent()) ?? "";
  }
  return undefined;
}

describe("boards", () => {
  let boardId = "";

  it("creates a board from the boards window and opens it in a tab", async () => {
    const { context, page } = await openPage(running.browser, running.server, "/boards", { width: 1280 });
    assert.equal(await page.evaluate(() => window.name), "quillow-boards");
    await page.getByText("No boards yet").waitFor();
    const create = page.getByRole("button", { name: "Create" });
    assert.equal(await create.isDisabled(), true);
    await page.getByRole("textbox", { name: "New board name" }).fill("  Release plan ");
    // Without a main window to answer, the board opens in a window of its own.
    const opened = context.waitForEvent("page");
    await create.click();
    const tab = await opened;
    await tab.waitForURL(/\/boards\/[0-9a-f-]{36}/);
    boardId = /\/boards\/([0-9a-f-]{36})/.exec(tab.url())![1]!;
    assert.equal(await page.getByRole("textbox", { name: "New board name" }).inputValue(), "");
    const p = await api<Payload>(running.server, "GET", "/api/sessions");
    assert.deepEqual(p.boards.map((b) => b.name), ["Release plan"]);
    await context.close();
  });

  it("saves a drawing, keeps it over a reload, and merges it live into another page", async () => {
    const a = await openPage(running.browser, running.server, `/boards/${boardId}`, { width: 1280 });
    const b = await openPage(running.browser, running.server, `/boards/${boardId}`, { width: 1280, colorScheme: "dark" });
    for (const p of [a.page, b.page]) await p.locator(".excalidraw canvas").first().waitFor();

    await drawRectangle(a.page, 800, 400);
    const first = await until(async () => {
      const s = await scene(boardId);
      return live(s).length === 1 ? s : undefined;
    }, "the drawing to be saved");
    assert.notEqual(first.savedBy, null);

    // A card added in one page shows in the other, merged live.
    await a.page.getByRole("button", { name: "Add", exact: true }).click();
    await a.page.getByRole("combobox", { name: "Search sessions and artifacts…" }).fill("parser");
    await a.page.getByRole("dialog", { name: "Add" }).getByRole("option", { name: "Fix the parser" }).click();
    await until(async () => live(await scene(boardId)).some((e) => e.type === "embeddable"), "the card to be saved");
    await b.page.locator(".board-card-embed", { hasText: "Fix the parser" }).waitFor();
    await shot(a.page, "board-light");
    await shot(b.page, "board-dark");

    const version = (await scene(boardId)).version;

    // After a reload the drawing is still there: another rectangle saves both.
    await a.page.reload();
    await a.page.locator(".excalidraw canvas").first().waitFor();
    await a.page.locator(".board-card-embed", { hasText: "Fix the parser" }).waitFor();
    await drawRectangle(a.page, 1000, 600);
    const last = await until(async () => {
      const s = await scene(boardId);
      return live(s).length === 3 ? s : undefined;
    }, "both drawings and the card to be saved");
    // The second page saved nothing of its own: what it merged counts as
    // saved. A save of the merged card would have come a save delay after the
    // merge, so before this one, drawn later.
    assert.equal(last.version, version + 1);
    await a.context.close();
    await b.context.close();
  });

  it("merges another page's change of an element it shows, leaves the others, and adds nothing to undo", async () => {
    const other = await api<{ id: string }>(running.server, "POST", "/api/boards", { name: "Merge check" });
    // Two cards as the editor saves them; the second one is never changed.
    const card = (id: string, x: number, y: number, version: number) => ({
      id, type: "embeddable", x, y, width: 280, height: 112, angle: 0, strokeColor: "#1e1e1e", backgroundColor: "transparent",
      fillStyle: "solid", strokeWidth: 2, strokeStyle: "solid", roughness: 1, opacity: 100, groupIds: [], frameId: null, roundness: null,
      seed: 7, version, versionNonce: 1000 + version, index: id === "moved" ? "a0" : "a1", isDeleted: false, boundElements: null,
      updated: Date.now(), link: `http://127.0.0.1:4317/open/${FIX.parser}`, locked: false,
    });
    const put = (elements: object[]) =>
      api(running.server, "PUT", `/api/boards/${other.id}/scene`, { clientId: "9b1deb4d-3b7d-4bad-9bdd-2b0d7b3dcb6d", scene: { elements, appState: { viewBackgroundColor: "#ffffff" } } });
    const kept = card("kept", 500, 400, 1);
    await put([card("moved", 100, 150, 1), kept]);

    const { context, page } = await openPage(running.browser, running.server, `/boards/${other.id}`, { width: 1280 });
    const cards = page.locator(".board-card-embed");
    await until(async () => (await cards.count()) === 2, "both cards");
    const xs = async () => Promise.all((await cards.all()).map(async (c) => Math.round((await c.boundingBox())!.x)));
    const before = await xs();

    // The other page moves the first card 300 to the right.
    await put([card("moved", 400, 150, 2), kept]);
    await until(async () => {
      const now = await xs();
      return now[0] === before[0]! + 300 && now[1] === before[1];
    }, "the moved card to be merged");
    assert.equal(await page.getByRole("button", { name: "Undo" }).isDisabled(), true);
    await context.close();
    await api(running.server, "DELETE", `/api/boards/${other.id}`);
  });

  it("turns dropped and pasted items into cards where they land, and the toolbar opens a selected card", async () => {
    const { context, page } = await openPage(running.browser, running.server, `/boards/${boardId}`, { width: 1600 });
    await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: running.server.url });
    // Opening in a browser goes to claude.ai, which the test answers itself.
    await context.route("https://claude.ai/**", (route) => route.fulfill({ contentType: "text/html", body: "<title>artifact</title>" }));
    const frame = page.locator(".board-frame");
    await frame.locator("canvas").first().waitFor();
    const cards = async () => live(await scene(boardId)).filter((e) => e.type === "embeddable");
    const before = (await cards()).length;
    const notes = (await api<Payload>(running.server, "GET", "/api/sessions")).artifacts.find((a) => a.title === "Parser notes")!;

    // A session dragged from the sidebar lands as its card, centred on the
    // drop, selected: the toolbar offers to open it in Claude.
    const box = (await frame.boundingBox())!;
    const drop = { x: box.x + 300, y: box.y + 160 };
    const toolbar = page.getByRole("toolbar", { name: "Board" });
    const buttons = async () => (await toolbar.getByRole("button").allTextContents()).join();
    await page.getByRole("link", { name: "Fix the parser", exact: true }).dragTo(frame, { targetPosition: { x: 300, y: 160 } });
    await until(async () => (await cardAt(page, drop.x, drop.y))?.includes("Fix the parser"), "the dropped card");
    assert.equal(await page.locator(".dv-drop-target-selection, .dv-drop-target-anchor").filter({ visible: true }).count(), 0);
    await until(async () => (await buttons()) === "Add,Open in Claude", "the session card's toolbar");
    await page.mouse.click(box.x + 1000, box.y + 600);
    await until(async () => (await buttons()) === "Add", "the toolbar without a card");

    // A pasted Markdown link lands as its card at the pointer, selected, and
    // the toolbar offers the artifact's ways to open it.
    const paste = { x: box.x + 900, y: box.y + 300 };
    await page.evaluate((text) => navigator.clipboard.writeText(text), `[Parser notes](${notes.url})`);
    await page.mouse.click(paste.x, paste.y);
    await page.keyboard.press("Control+V");
    await until(async () => (await cardAt(page, paste.x, paste.y))?.includes("Parser notes"), "the pasted card");
    const saved = await until(async () => {
      const now = await cards();
      return now.length === before + 2 ? now : undefined;
    }, "both new cards to be saved");
    assert.deepEqual(saved.slice(-2).map((e) => e.link), [`http://127.0.0.1:4317/open/${FIX.parser}`, notes.url]);
    await until(async () => (await buttons()) === "Add,Open in Claude,Open in browser,Open the session that published it", "the artifact card's toolbar");
    await shot(page, "board-cards-light");

    const opened = context.waitForEvent("page");
    await toolbar.getByRole("button", { name: "Open in browser" }).click();
    // The new window gets its address once its navigation starts.
    await (await opened).waitForURL(notes.url);
    await toolbar.getByRole("button", { name: "Open the session that published it" }).click();
    await page.waitForURL((url) => url.pathname === `/sessions/${FIX.parser}`);
    await page.getByRole("heading", { name: "Fix the parser" }).waitFor();
    await context.close();

    // Claude Desktop is reached through deep links: from the toolbar, and by
    // activating a card, once for one double click (which activates it
    // twice). Chromium answers a page's first deep link with a dialog of its
    // own, unseen here, that takes the page's input from then on: each
    // opening is made from a page of its own.
    const links: string[] = [];
    const deepLinks = async (colorScheme: "light" | "dark") => {
      const opened = await openPage(running.browser, running.server, `/boards/${boardId}`, { width: 1600, colorScheme });
      await opened.page.locator(".board-card-embed", { hasText: "Parser notes" }).waitFor();
      opened.page.on("request", (r) => {
        if (r.url().startsWith("claude://")) links.push(r.url());
      });
      return opened;
    };
    const toolbarPage = await deepLinks("dark");
    // A click off the middle of a card selects it without opening it.
    await toolbarPage.page.mouse.click(paste.x + 100, paste.y);
    await toolbarPage.page.getByRole("button", { name: "Open in browser" }).waitFor();
    await shot(toolbarPage.page, "board-cards-dark");
    await toolbarPage.page.getByRole("button", { name: "Open in Claude" }).click();
    await until(() => links.length > 0, "the artifact to be opened in Claude");
    assert.deepEqual(links, [`claude://claude.ai/artifact/${notes.url.split("/").at(-1)}`]);
    await toolbarPage.context.close();

    links.length = 0;
    const cardPage = await deepLinks("light");
    await cardPage.page.mouse.dblclick(drop.x, drop.y);
    await until(() => links.length > 0, "the card to be opened in Claude");
    // The editor activates a card 100 ms after each click on its middle: a
    // timer the page sets now runs after the double click's second
    // activation, and the request of a second opening would have come
    // before the answer after it.
    await cardPage.page.evaluate(() => new Promise((done) => setTimeout(done, 200)));
    await cardPage.page.evaluate(() => document.title);
    assert.deepEqual(links, [`claude://claude.ai/epitaxy/${FIX.parser}`]);
    await cardPage.context.close();
  });

  it("picks from the Add picker with the keys, the first result selected", async () => {
    const other = await api<{ id: string }>(running.server, "POST", "/api/boards", { name: "Picker check" });
    const { context, page } = await openPage(running.browser, running.server, `/boards/${other.id}`, { width: 1280 });
    await page.locator(".excalidraw canvas").first().waitFor();
    const picker = page.getByRole("dialog", { name: "Add" });
    const selected = () => picker.locator('[aria-selected="true"]').allTextContents();
    await page.getByRole("button", { name: "Add", exact: true }).click();
    await page.keyboard.type("parser");
    await picker.getByText("Parser notes", { exact: true }).waitFor();
    assert.deepEqual(await selected(), ["Fix the parser"]);
    await page.keyboard.press("ArrowDown");
    assert.deepEqual(await selected(), ["Parser notes"]);
    await page.keyboard.press("ArrowUp");
    await page.keyboard.press("ArrowUp"); // round to the last
    assert.deepEqual(await selected(), ["Parser notes"]);
    // A change of the search selects its first result again.
    await page.keyboard.press("Backspace");
    assert.deepEqual(await selected(), ["Fix the parser"]);
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    await picker.waitFor({ state: "detached" });
    await page.locator(".board-card-embed", { hasText: "Parser notes" }).waitFor();
    const notes = (await api<Payload>(running.server, "GET", "/api/sessions")).artifacts.find((a) => a.title === "Parser notes")!;
    await until(async () => live(await scene(other.id)).some((e) => e.link === notes.url), "the picked card to be saved");
    await context.close();
    await api(running.server, "DELETE", `/api/boards/${other.id}`);
  });

  it("opens the editor's library site without telling it the board's address", async () => {
    const { context, page } = await openPage(running.browser, running.server, `/boards/${boardId}`, { width: 1280 });
    const asked: { url: string; referer: string | undefined }[] = [];
    await context.route("https://libraries.excalidraw.com/**", (route) => {
      asked.push({ url: route.request().url(), referer: route.request().headers()["referer"] });
      return route.fulfill({ status: 200, contentType: "text/html", body: "<p>libraries</p>" });
    });
    await page.locator(".excalidraw canvas").first().waitFor();
    await page.locator(".sidebar-trigger").click();
    const opened = context.waitForEvent("page");
    await page.getByRole("link", { name: "Browse libraries" }).click();
    const site = await opened;
    await site.waitForLoadState();
    assert.equal(asked.length, 1);
    const { url, referer } = asked[0]!;
    assert.equal(referer, undefined, "the Referer header");
    assert.ok(!url.includes(new URL(running.server.url).host) && !url.includes(boardId) && !new URL(url).searchParams.has("referrer"), url);
    assert.equal(await site.evaluate(() => document.referrer), "");
    await context.close();
  });

  it("previews the board in the boards window, renames and deletes it", async () => {
    const { context, page } = await openPage(running.browser, running.server, "/boards", { width: 1280 });
    const card = page.getByRole("listitem").filter({ hasText: "Release plan" });
    await card.locator(".board-preview img").waitFor();
    await shot(page, "boards-light");
    const dark = await openPage(running.browser, running.server, "/boards", { width: 1280, colorScheme: "dark" });
    await dark.page.locator(".board-preview img").waitFor();
    await shot(dark.page, "boards-dark");
    await dark.context.close();

    await card.getByRole("button", { name: "Rename board" }).click();
    await page.getByRole("textbox", { name: "Board name", exact: true }).fill("Launch plan");
    await page.getByRole("button", { name: "Save" }).click();
    await page.getByRole("button", { name: "Launch plan" }).first().waitFor();

    await page.getByRole("button", { name: "Delete board" }).click();
    const dialog = page.getByRole("dialog", { name: "Delete “Launch plan”?" });
    await dialog.getByText("The board and everything drawn on it are deleted. This cannot be undone.").waitFor();
    await dialog.getByRole("button", { name: "Delete" }).click();
    await page.getByText("Board deleted").waitFor();
    await page.getByText("No boards yet").waitFor();
    await context.close();
  });

  it("shows a deleted board's address as nothing", async () => {
    const { context, page } = await openPage(running.browser, running.server, `/boards/${boardId}`);
    await page.getByText("Nothing is at this address").first().waitFor();
    await context.close();
  });
});

describe("board cards", () => {
  type Box = { x: number; y: number; width: number; height: number };
  const inside = (a: Box, b: Box) => a.x >= b.x - 0.5 && a.y >= b.y - 0.5 && a.x + a.width <= b.x + b.width + 0.5 && a.y + a.height <= b.y + b.height + 0.5;
  const show = (b: Box) => `x ${Math.round(b.x)}–${Math.round(b.x + b.width)}, y ${Math.round(b.y)}–${Math.round(b.y + b.height)}`;
  const LONG = "A board with quite a long name for the card footer, ".repeat(2).slice(0, 100);
  const ids: string[] = [];

  before(async () => {
    for (const name of ["Sketch “α” <b>1</b>", LONG, "Short"]) ids.push((await api<{ id: string }>(running.server, "POST", "/api/boards", { name })).id);
  });
  after(async () => {
    for (const id of ids) await api(running.server, "DELETE", `/api/boards/${id}`);
  });

  // The popup's own size, and narrower.
  for (const [width, colorScheme] of [[1280, "light"], [800, "light"], [1280, "dark"], [800, "dark"]] as const) {
    it(`keeps a card's name, time and actions inside it at ${width} px, ${colorScheme}`, async () => {
      const { context, page } = await openPage(running.browser, running.server, "/boards", { width, height: 860, colorScheme });
      await page.getByText("Empty board").nth(2).waitFor();
      for (const name of [LONG, "Sketch “α” <b>1</b>"]) {
        const card = page.getByRole("listitem").filter({ has: page.getByRole("button", { name, exact: true }).first() });
        const box = (await card.boundingBox())!;
        const title = card.locator(".board-name");
        for (const part of [title, card.locator(".board-time"), card.getByRole("button", { name: "Rename board" }), card.getByRole("button", { name: "Delete board" })]) {
          const b = (await part.boundingBox())!;
          assert.ok(inside(b, box), `${await part.evaluate((e) => e.className || e.getAttribute("aria-label"))} at ${show(b)}, the card at ${show(box)}`);
        }
        // The long name is cut with an ellipsis; the whole name is its title
        // and its accessible name.
        assert.deepEqual(await title.evaluate((e) => [getComputedStyle(e).textOverflow, e.getAttribute("title")]), ["ellipsis", name]);
        if (name === LONG) assert.equal(await title.evaluate((e) => e.scrollWidth > e.clientWidth), true, "the long name is cut");
        // Both actions can be clicked where they are drawn.
        await card.getByRole("button", { name: "Rename board" }).click({ trial: true, timeout: 2000 });
        await card.getByRole("button", { name: "Delete board" }).click({ trial: true, timeout: 2000 });

        // The preview starts at the card's top and the footer ends at its
        // bottom; "Empty board" shows whole in the preview.
        const preview = (await card.locator(".board-preview").boundingBox())!;
        const footer = (await card.locator(".board-info").boundingBox())!;
        assert.ok(preview.y - box.y <= 1.5, `the preview starts at y ${preview.y}, the card at ${box.y}`);
        assert.ok(box.y + box.height - (footer.y + footer.height) <= 1.5, `the footer ends at y ${footer.y + footer.height}, the card at ${box.y + box.height}`);
        const empty = card.getByText("Empty board");
        assert.ok(inside((await empty.boundingBox())!, preview));
        assert.equal(await empty.evaluate((e) => e.scrollWidth <= e.clientWidth), true, "the note is whole");
      }
      await shot(page, `boards-long-names-${width}-${colorScheme}`);
      await context.close();
    });
  }
});
