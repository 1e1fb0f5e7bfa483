// What a user draws or changes is not lost at the edges of a page's life, in
// Chromium against the real server: a board closed or left right after an
// edit, a page reloaded or closed right after one, two pages drawing at
// once, and saves made while the server was down; a layout changed right
// before a reload or a close, or while the server was down.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { launchBrowser, launchProfile, startProfileBrowser, startServer, until, type Server } from "./harness.js";
import { drawRectangle, dropImage, fillLocalStorage, freehandStrokes, journaledCopies, keptCopies, live, onlyElementAt, shapesShown, storedScene } from "./board-harness.js";
import { api, scoped, SCOPE } from "./windows-harness.js";

let server: Server;
let browser: Browser;

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

const newContext = () => browser.newContext({ viewport: { width: 1440, height: 900 } });

async function newBoard(name: string): Promise<string> {
  return (await api<{ id: string }>(server, "POST", "/api/boards", { name })).id;
}

/** Opens a board in the main window, as a tab of the shown layout. */
async function openBoard(context: BrowserContext, id: string): Promise<Page> {
  const page = await context.newPage();
  await page.goto(server.url + scoped(`/boards/${id}`));
  await page.locator(".excalidraw canvas").first().waitFor();
  return page;
}

/** Waits until the server holds `n` live elements of the board. */
const stored = (id: string, n: number, what: string, timeoutMs?: number) =>
  until(async () => {
    const s = await storedScene(server, id);
    return live(s).length === n ? s : undefined;
  }, what, timeoutMs);

/** Draws `n` rectangles side by side from a point. */
async function draw(page: Page, n: number, x: number, y: number) {
  for (let i = 0; i < n; i++) await drawRectangle(page, x + i * 150, y);
}

describe("a board", () => {
  it("keeps every element when it is closed or left within 50 ms of an edit", async () => {
    let other: { id: string } | null = null;
    const leave: [string, (page: Page) => Promise<void>][] = [
      ["its tab closed", (page) => page.locator(".ws-tab").filter({ hasText: "Close fast" }).getByRole("button", { name: "Close" }).click()],
      [
        "another layout switched to",
        async (page) => {
          await page.getByRole("region", { name: "Layouts" }).getByRole("button", { name: "Elsewhere" }).click();
        },
      ],
      ["Back to the address before it", (page) => page.goBack().then(() => undefined)],
    ];
    for (const [how, act] of leave) {
      const id = await newBoard("Close fast");
      const context = await newContext();
      let page: Page;
      if (how.startsWith("Back")) {
        // The page came to the board from an address that shows no tab, as
        // the app's own navigation goes there.
        page = await context.newPage();
        await page.goto(server.url + scoped("/nothing-here"));
        await page.getByText("Nothing is at this address").first().waitFor();
        await page.evaluate((to) => {
          history.pushState(null, "", to);
          dispatchEvent(new PopStateEvent("popstate"));
        }, scoped(`/boards/${id}`));
        await page.locator(".excalidraw canvas").first().waitFor();
      } else {
        page = await openBoard(context, id);
      }
      if (how.startsWith("another")) {
        // Made once the page has its first layout, which it seeds.
        other = await api<{ id: string }>(server, "POST", "/api/layouts", { name: "Elsewhere" });
        const toggle = page.getByRole("region", { name: "Layouts" }).getByRole("button", { name: /^Layouts/ });
        if ((await toggle.getAttribute("aria-expanded")) !== "true") await toggle.click();
      }
      await draw(page, 3, 700, 300);
      const first = await stored(id, 3, `${how}: the first three shapes`);
      await draw(page, 2, 700, 500);
      await act(page);
      const last = await stored(id, 5, `${how}: all five shapes stored`);
      assert.equal(last.version, first.version + 1, how);
      // A fresh page shows all five.
      const fresh = await openBoard(await newContext(), id);
      await until(async () => (await shapesShown(fresh)) === 5, `${how}: a fresh page showing all five`);
      await fresh.context().close();
      await context.close();
    }
    if (other) await api(server, "DELETE", `/api/layouts/${other.id}`);
  });

  it("keeps what was drawn when the page is reloaded, left or closed within 50 ms of an edit", async () => {
    const ways: [string, (page: Page) => Promise<void>][] = [
      ["reloaded", (page) => page.reload().then(() => undefined)],
      ["closed", (page) => page.close()],
      ["closed after asking to leave", (page) => page.close({ runBeforeUnload: true })],
      ["sent to another address", (page) => page.goto("about:blank").then(() => undefined)],
    ];
    for (const [how, act] of ways) {
      const id = await newBoard(`Page ${how}`);
      const context = await newContext();
      const page = await openBoard(context, id);
      await draw(page, 2, 700, 300);
      await stored(id, 2, `${how}: the first two shapes`);
      await draw(page, 3, 700, 500);
      await act(page);
      // The next page to open the board merges in what was kept, and saves it.
      const next = how === "reloaded" ? page : await openBoard(context, id);
      await stored(id, 5, `${how}: all five shapes stored`);
      await until(async () => (await shapesShown(next)) === 5, `${how}: the page showing all five`);
      const fresh = await openBoard(await newContext(), id);
      await until(async () => (await shapesShown(fresh)) === 5, `${how}: a fresh page showing all five`);
      await fresh.context().close();
      await context.close();
    }
  });

  it("keeps what was drawn when the browser is closed within 50 ms of an edit, or ended by SIGTERM 300 ms after one", async () => {
    let profile = "";
    const ends: [string, () => Promise<{ context: BrowserContext; end: () => Promise<void> }>][] = [
      [
        "closed",
        async () => {
          const context = await launchProfile(profile, { width: 1440, height: 900 });
          return { context, end: () => context.close() };
        },
      ],
      [
        "ended by SIGTERM",
        async () => {
          // As a logout or a shutdown ends it: no page gets to hide.
          const started = await startProfileBrowser(profile, { width: 1440, height: 900 });
          return {
            context: started.context,
            end: async () => {
              await new Promise((r) => setTimeout(r, 300));
              await started.end("SIGTERM");
            },
          };
        },
      ],
    ];
    for (const [how, start] of ends) {
      const id = await newBoard(`Browser ${how}`);
      profile = mkdtempSync(join(tmpdir(), "velquin-profile-"));
      const browsers: { close: () => Promise<void> }[] = [];
      try {
        const first = await start();
        browsers.push({ close: first.end });
        const page = await openBoard(first.context, id);
        await draw(page, 2, 700, 300);
        await stored(id, 2, `${how}: the first two shapes`);
        await draw(page, 3, 700, 500);
        await first.end();
        const again = await launchProfile(profile, { width: 1440, height: 900 });
        browsers.push(again);
        const next = await openBoard(again, id);
        await stored(id, 5, `${how}: all five shapes stored`);
        await until(async () => (await shapesShown(next)) === 5, `${how}: the page showing all five`);
      } finally {
        // A browser left open would keep the test run from ending.
        for (const b of browsers) await b.close().catch(() => undefined);
        rmSync(profile, { recursive: true, force: true });
      }
    }
  });

  it("keeps a board of 400 freehand strokes whole when its tab is closed, or the page reloaded, within 50 ms of an edit", async () => {
    for (const how of ["tab closed", "page reloaded"] as const) {
      const id = await newBoard(`Drawn ${how}`);
      await api(server, "PUT", `/api/boards/${id}/scene`, {
        clientId: "9b1deb4d-3b7d-4bad-9bdd-2b0d7b3dcb6d",
        scene: { elements: freehandStrokes(400, 200), appState: { viewBackgroundColor: "#ffffff" } },
      });
      const context = await newContext();
      const page = await openBoard(context, id);
      await draw(page, 1, 700, 600);
      await stored(id, 401, `${how}: the first shape`);
      await draw(page, 1, 850, 600);
      if (how === "tab closed") await page.locator(".ws-tab").filter({ hasText: `Drawn ${how}` }).getByRole("button", { name: "Close" }).click();
      else await page.reload();
      await stored(id, 402, `${how}: every stroke and both shapes stored`);
      const fresh = await openBoard(await newContext(), id);
      await until(async () => (await shapesShown(fresh)) === 402, `${how}: a fresh page showing all of it`);
      await fresh.context().close();
      await context.close();
    }
  });

  it("holds every page's strokes when two pages draw at once", async () => {
    const id = await newBoard("Two at once");
    const pages = await Promise.all([0, 1].map(async () => openBoard(await newContext(), id)));
    await Promise.all(pages.map((p, i) => draw(p, 2, 700, 250 + i * 250)));
    await stored(id, 4, "all four shapes stored");
    for (const [i, p] of pages.entries()) await until(async () => (await shapesShown(p)) === 4, `page ${i + 1} showing all four`);
    const fresh = await openBoard(await newContext(), id);
    await until(async () => (await shapesShown(fresh)) === 4, "a fresh page showing all four");
    for (const p of [...pages, fresh]) await p.context().close();
  });

  it("merges another page's save made while this page was cut off into the save it tries again", async () => {
    const id = await newBoard("Cut off");
    const a = await openBoard(await newContext(), id);
    const elsewhere = await api<{ id: string }>(server, "POST", "/api/layouts", { name: "Away from the board" });
    const layouts = a.getByRole("region", { name: "Layouts" });
    const toggle = layouts.getByRole("button", { name: /^Layouts/ });
    if ((await toggle.getAttribute("aria-expanded")) !== "true") await toggle.click();
    await layouts.getByRole("button", { name: "Away from the board" }).waitFor();
    await draw(a, 1, 700, 300);
    await stored(id, 1, "the first page's first shape");
    await a.context().setOffline(true);
    await draw(a, 1, 850, 300);
    await a.getByRole("status").filter({ hasText: "Not saved yet" }).waitFor();
    // The page leaves the board for another layout: nothing of the board is
    // shown to fetch again when the page is back online, and its save is
    // still tried again.
    await layouts.getByRole("button", { name: "Away from the board" }).click();
    await a.locator(".excalidraw").waitFor({ state: "detached" });
    // Another page draws and saves meanwhile, and is closed.
    const b = await openBoard(await newContext(), id);
    await until(async () => (await shapesShown(b)) === 1, "the second page showing the stored shape");
    await draw(b, 1, 700, 500);
    await stored(id, 2, "the second page's shape");
    await b.context().close();
    await a.context().setOffline(false);
    await stored(id, 3, "all three shapes stored");
    const fresh = await openBoard(await newContext(), id);
    await until(async () => (await shapesShown(fresh)) === 3, "a fresh page showing all three");
    for (const p of [a, fresh]) await p.context().close();
    await api(server, "DELETE", `/api/layouts/${elsewhere.id}`);
  });

  it("tries a save that failed again once the server is back, telling meanwhile that it is not saved", async () => {
    const id = await newBoard("Server gone");
    const context = await newContext();
    const page = await openBoard(context, id);
    await draw(page, 1, 700, 300);
    await stored(id, 1, "the first shape");
    await server.halt();
    try {
      await draw(page, 2, 700, 500);
      await page.getByText("Could not save the board").waitFor();
      await page.getByRole("status").filter({ hasText: "Not saved yet" }).waitFor();
    } finally {
      await server.resume();
    }
    await stored(id, 3, "all three shapes stored, with no further edit");
    await page.getByRole("status").filter({ hasText: "Not saved yet" }).waitFor({ state: "detached" });
    await context.close();
  });
});

describe("a kept copy", () => {
  /** Selects everything on the page's board (its one element) from the
   * keyboard and presses `key` `times` times. */
  async function onSelection(page: Page, key: string, times = 1) {
    await page.locator(".excalidraw canvas").last().click({ position: { x: 5, y: 5 } });
    await page.keyboard.press("Control+a");
    for (let i = 0; i < times; i++) await page.keyboard.press(key);
  }

  /** The board's one element as stored. */
  const storedX = async (id: string) => (await storedScene(server, id)).scene.elements[0]!;

  it("never undoes a later change of another page: moved or deleted, in this browser or another", async () => {
    const cases = [
      ["moved", "this browser"],
      ["deleted", "this browser"],
      ["moved", "another browser"],
      ["deleted", "another browser"],
    ] as const;
    for (const [change, where] of cases) {
      const how = `${change} in ${where}`;
      const id = await newBoard(`Later change ${how}`);
      const own = await newContext();
      const a = await openBoard(own, id);
      await draw(a, 1, 700, 300);
      const x0 = await until(async () => {
        const s = await storedScene(server, id);
        const e = live(s)[0];
        return e && live(s).length === 1 ? { x: e.x!, y: e.y! } : undefined;
      }, `${how}: the shape stored`);
      const b = await openBoard(where === "this browser" ? own : await newContext(), id);
      await until(async () => (await shapesShown(b)) === 1, `${how}: the second page showing the shape`);
      // The first page nudges the shape ten times and is closed at once. In
      // a browser of its own it cannot save meanwhile, however slow the
      // machine: what it did is only in its copy.
      if (where === "another browser") await own.setOffline(true);
      await onSelection(a, "Shift+ArrowRight", 10);
      await a.close();
      await own.setOffline(false);
      if (where === "this browser") {
        // The page open all along takes up the closed page's copy at once.
        await until(async () => (await onlyElementAt(b)).x === Math.round(x0.x) + 50, `${how}: the second page showing the nudges`);
      } else {
        assert.equal((await keptCopies(await openAt(own, "/nothing-here"), id)).length, 1, `${how}: the first page's copy kept`);
      }
      const before = await onlyElementAt(b);
      if (change === "moved") await onSelection(b, "Shift+ArrowDown", 3);
      else await onSelection(b, "Delete");
      const settled = await until(async () => {
        const x = await storedX(id);
        return (change === "moved" ? x.y === x0.y + 15 : x.isDeleted === true) ? x : undefined;
      }, `${how}: the second page's change stored`);
      // The board opened again where the first page's copy was.
      const fresh = await openBoard(own, id);
      await until(async () => (await keptCopies(fresh, id)).length === 0, `${how}: no copy left`);
      await until(async () => (await shapesShown(fresh)) === (change === "moved" ? 1 : 0), `${how}: the fresh page showing the change`);
      if (change === "moved") assert.deepEqual(await onlyElementAt(fresh), { x: before.x, y: before.y + 15 }, `${how}: where the fresh page shows it`);
      assert.deepEqual(await storedX(id), settled, `${how}: the change stands on the server`);
      if (change === "moved") assert.deepEqual(await onlyElementAt(b), { x: before.x, y: before.y + 15 }, `${how}: where the second page shows it`);
      else assert.equal(await shapesShown(b), 0, `${how}: the second page showing it deleted`);
      for (const c of new Set([own, b.context()])) await c.close();
    }
  });

  /** A page of the app in `context` at `path`. */
  async function openAt(context: BrowserContext, path: string): Promise<Page> {
    const page = await context.newPage();
    await page.goto(server.url + scoped(path));
    await page.locator("#root > *").first().waitFor();
    return page;
  }

  /** Opens the board in a page of its own, draws a shape, drops an image of
   * `bytes` bytes and closes the page as soon as the copy holds the image,
   * the page cut off from the server meanwhile so that nothing of it is
   * saved, however slow the machine. */
  async function leaveWithImage(context: BrowserContext, id: string, bytes: number): Promise<void> {
    const page = await openBoard(context, id);
    await context.setOffline(true);
    await draw(page, 1, 700, 300);
    await dropImage(page, bytes, 1000, 500);
    await until(async () => (await keptCopies(page, id)).some((k) => k.images), "the copy holding the image");
    await page.close();
    await context.setOffline(false);
  }

  it("leaves no copy of a deleted board, and keeps the images in IndexedDB when local storage is full, saying so", async () => {
    for (const how of ["deleted in this browser", "deleted in another browser"] as const) {
      const context = await newContext();
      // A copy with a large image fills most of the storage.
      const x = await newBoard(`Deleted ${how}`);
      await leaveWithImage(context, x, 2_700_000);
      const big = await openAt(context, "/nothing-here");
      const filled = (await keptCopies(big, x)).reduce((n, k) => n + k.length, 0);
      assert.ok(filled > 3_000_000, `${how}: the copy of ${filled} characters`);
      if (how === "deleted in this browser") {
        const boards = await openAt(context, "/boards");
        await boards.getByRole("listitem").filter({ hasText: `Deleted ${how}` }).getByRole("button", { name: "Delete board" }).click();
        await boards.getByRole("dialog", { name: `Delete “Deleted ${how}”?` }).getByRole("button", { name: "Delete" }).click();
        await boards.getByText("Board deleted").waitFor();
        await boards.close();
      } else {
        await api(server, "DELETE", `/api/boards/${x}`);
      }
      // The app used on: its board list no longer holds the board.
      const on = await openAt(context, "/");
      await until(async () => (await keptCopies(on, x)).length === 0, `${how}: no copy of the deleted board left`);
      await until(async () => (await journaledCopies(on, x)).length === 0, `${how}: no copy of the deleted board left in IndexedDB`);
      await context.close();
    }

    // The storage filled again by a copy of a board that is still there, then
    // a large image and a shape on another board, closed at once.
    const context = await newContext();
    await leaveWithImage(context, await newBoard("Still there"), 2_700_000);
    const y = await newBoard("Full storage");
    const page = await openBoard(context, y);
    await draw(page, 1, 700, 300);
    await stored(y, 1, "the first shape");
    await context.setOffline(true);
    await dropImage(page, 1_400_000, 1000, 500);
    await draw(page, 1, 700, 600);
    // Told while the page is still open.
    await page.getByText("Not everything unsaved could be kept in this browser").waitFor();
    assert.deepEqual((await keptCopies(page, y)).map((k) => k.images), [false], "only the shapes in local storage");
    await until(async () => (await journaledCopies(page, y)).some((k) => k.elements === null), "the image in IndexedDB");
    await page.close();
    await context.setOffline(false);
    const next = await openBoard(context, y);
    const kept = await stored(y, 3, "both shapes and the image stored", 30_000);
    assert.deepEqual(live(kept).map((e) => e.type), ["rectangle", "image", "rectangle"]);
    await until(async () => (await shapesShown(next)) === 3, "the page showing both shapes and the image");
    await context.close();
  });

  it("is kept in IndexedDB when the origin's local storage is full, and saved after the browser is killed with the server down", async () => {
    const view = { width: 1440, height: 900 };
    const id = await newBoard("Storage full, browser killed");
    const profile = mkdtempSync(join(tmpdir(), "velquin-profile-"));
    const browsers: { close: () => Promise<void> }[] = [];
    const stillFull = (page: Page) =>
      page.evaluate(() => {
        try {
          localStorage.setItem("quillow:probe", "x".repeat(1_000));
          localStorage.removeItem("quillow:probe");
          return false;
        } catch {
          return true;
        }
      });
    try {
      // Another page of the origin filled its local storage, in an earlier
      // run of the browser. Chromium writes so much out only seconds later:
      // the filling is done again, waiting longer, until a new run of the
      // browser finds it.
      for (let wait = 5_000; ; wait *= 2) {
        const earlier = await launchProfile(profile, view);
        browsers.push(earlier);
        const other = await openAt(earlier, "/nothing-here");
        if (await stillFull(other)) {
          await earlier.close();
          break;
        }
        assert.ok(wait <= 40_000, "local storage filled and written out");
        assert.ok((await fillLocalStorage(other)) > 1_000_000, "local storage filled");
        await other.waitForTimeout(wait);
        await earlier.close();
      }

      const first = await startProfileBrowser(profile, view);
      browsers.push({ close: () => first.end("SIGKILL") });
      const page = await openBoard(first.context, id);
      await draw(page, 1, 700, 250);
      await stored(id, 1, "the first shape");
      // The page has taken the answer too: it keeps no copy of what is saved.
      await until(async () => (await journaledCopies(page, id)).length === 0, "the page knowing the first shape saved", 30_000);
      // The server no longer answers: the rest is saved nowhere but in this
      // browser.
      await server.halt();
      try {
        const told = page.getByText("Not everything unsaved could be kept in this browser").waitFor();
        await draw(page, 1, 700, 450);
        await told;
        await draw(page, 3, 850, 450);
        await dropImage(page, 3_000_000, 900, 700);
        // Killed once the copy of the four shapes and the image is written
        // out: what the browser has not written yet no page can keep.
        await until(
          async () => {
            const journaled = await journaledCopies(page, id);
            return journaled.some((k) => k.elements === 5) && journaled.some((k) => k.elements === null);
          },
          "the copy of the four shapes and the image in IndexedDB",
          30_000,
        );
        await first.end("SIGKILL");
      } finally {
        await server.resume();
      }

      const again = await launchProfile(profile, view);
      browsers.push(again);
      const next = await openBoard(again, id);
      assert.equal(await stillFull(next), true, "local storage still full");
      const kept = await stored(id, 6, "all six elements stored", 30_000);
      assert.deepEqual(live(kept).map((e) => e.type).sort(), ["image", "rectangle", "rectangle", "rectangle", "rectangle", "rectangle"]);
      assert.equal((await api<unknown[]>(server, "GET", `/api/boards/${id}/files`)).length, 1, "the image's file stored");
      await until(async () => (await shapesShown(next)) === 6, "the page showing all six");
      await until(async () => (await journaledCopies(next, id)).length === 0, "no copy left in IndexedDB once saved");
    } finally {
      // A browser left open would keep the test run from ending.
      for (const b of browsers) await b.close().catch(() => undefined);
      rmSync(profile, { recursive: true, force: true });
    }
  });
});

interface StoredLayout {
  id: string;
  version: number;
  model: { root: unknown };
}

/** The tab paths of a stored model, tabset by tabset. */
function tabsets(node: unknown): string[][] {
  const n = node as { type: string; tabs?: { id: string }[]; children?: unknown[] };
  return n.type === "tabset" ? [n.tabs!.map((t) => t.id)] : n.children!.flatMap(tabsets);
}

describe("a layout", () => {
  /** A layout of the scope with two boards as tabs, shown in a new page. */
  async function twoTabs(name: string): Promise<{ layout: StoredLayout; page: Page; context: BrowserContext; paths: string[] }> {
    const boards = [await newBoard(`${name} 1`), await newBoard(`${name} 2`)];
    const paths = boards.map((b) => `/boards/${b}`);
    const tabs = paths.map((p) => ({ id: p, data: { href: `${p}?scope=${encodeURIComponent(SCOPE)}` } }));
    const model = { version: 1, root: { type: "tabset", id: "main", tabs, selectedId: paths[0] } };
    const layout = await api<StoredLayout>(server, "POST", "/api/layouts", { name, model, shown: tabs[0]!.data.href });
    // A new page shows the layout used last.
    await api(server, "POST", `/api/layouts/${layout.id}/use`);
    const context = await newContext();
    const page = await context.newPage();
    await page.goto(server.url + scoped(paths[0]!));
    // Shown in the layout that holds it.
    await page.locator(".ws-tab").filter({ hasText: `${name} 2` }).waitFor();
    return { layout, page, context, paths };
  }

  const storedLayout = async (id: string) => (await api<{ layouts: StoredLayout[] }>(server, "GET", "/api/layouts")).layouts.find((l) => l.id === id)!;

  it("keeps a tab closed when the page is reloaded or closed within 100 ms", async () => {
    for (const how of ["reloaded", "closed"] as const) {
      const { layout, page, context, paths } = await twoTabs(`Quick ${how}`);
      await page.locator(".ws-tab").filter({ hasText: `Quick ${how} 2` }).getByRole("button", { name: "Close" }).click();
      await page.waitForTimeout(100);
      let next = page;
      if (how === "reloaded") await page.reload();
      else {
        await page.close();
        next = await context.newPage();
        await next.goto(server.url + scoped(paths[0]!));
      }
      await next.locator(".ws-tab").filter({ hasText: `Quick ${how} 1` }).waitFor();
      const saved = await until(async () => {
        const l = await storedLayout(layout.id);
        return l.version > layout.version ? l : undefined;
      }, `${how}: the closed tab saved`);
      assert.deepEqual(tabsets(saved.model.root), [[paths[0]]], how);
      assert.equal(await next.locator(".ws-tab").filter({ hasText: `Quick ${how} 2` }).count(), 0, how);
      await context.close();
    }
  });

  it("tries a layout save that failed again once the server is back", async () => {
    const { layout, page, context, paths } = await twoTabs("Layout server gone");
    await server.halt();
    try {
      await page.locator(".ws-tab").filter({ hasText: "Layout server gone 2" }).getByRole("button", { name: "Close" }).click();
      await page.getByText("Could not save the layout").waitFor();
    } finally {
      await server.resume();
    }
    const saved = await until(async () => {
      const l = await storedLayout(layout.id);
      return l.version > layout.version ? l : undefined;
    }, "the closed tab saved, with no further change");
    assert.deepEqual(tabsets(saved.model.root), [[paths[0]]]);
    await page.getByText("Could not save the layout").waitFor({ state: "detached" });
    await context.close();
  });
});
