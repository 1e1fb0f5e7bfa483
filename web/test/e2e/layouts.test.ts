// The layouts list in Chromium against the real server: a new layout's name
// opens for editing with the list closed too, deleting the shown layout saves
// nothing for the layout switched to, and the palette marks the layout this
// page shows when another page shows another one.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import type { BrowserContext, Page } from "playwright-core";
import { FIX, serverAndBrowser, until } from "./harness.js";
import { api, scoped, shot } from "./windows-harness.js";

const running = serverAndBrowser();

interface StoredLayout { id: string; name: string; version: number; model: unknown; shown: string | null }
const stored = () => api<{ lastUsed: string | null; layouts: StoredLayout[] }>(running.server, "GET", "/api/layouts");

async function open(context: BrowserContext, path = "/"): Promise<Page> {
  const page = await context.newPage();
  await page.goto(running.server.url + scoped(path));
  await page.getByRole("region", { name: "Layouts" }).waitFor();
  return page;
}

const layoutsList = (page: Page) => page.getByRole("region", { name: "Layouts" });

/** A layout holding one tab of a session, as another page would have saved it. */
async function layoutWith(name: string, sessionId: string): Promise<StoredLayout> {
  const href = scoped(`/sessions/${sessionId}`);
  const tab = { id: `/sessions/${sessionId}`, data: { href } };
  return api<StoredLayout>(running.server, "POST", "/api/layouts", {
    name,
    model: { version: 1, root: { type: "tabset", id: "main", tabs: [tab], selectedId: tab.id } },
    shown: href,
  });
}

const sessionTab = (id: string) => ({ id: `/sessions/${id}`, data: { href: scoped(`/sessions/${id}`) } });

/** Another page's save of a layout: two tabsets side by side at 30 % and
 * 70 %, the first one's session shown. */
function saveSideBySide(layoutId: string, [leftId, left]: [string, string], [rightId, right]: [string, string]) {
  return api<{ version: number }>(running.server, "PUT", `/api/layouts/${layoutId}/model`, {
    model: {
      version: 1,
      root: {
        type: "split", orientation: "horizontal", children: [
          { type: "tabset", id: leftId, tabs: [sessionTab(left)], selectedId: sessionTab(left).id, size: 30 },
          { type: "tabset", id: rightId, tabs: [sessionTab(right)], selectedId: sessionTab(right).id, size: 70 },
        ],
      },
    },
    shown: scoped(`/sessions/${left}`),
    clientId: "00000000-0000-4000-8000-000000000000",
  });
}

describe("layouts", () => {
  it("opens a new layout's name for editing when the list is closed", async () => {
    const context = await running.browser.newContext({ viewport: { width: 1280, height: 860 } });
    // The list starts closed.
    await context.addInitScript(() => localStorage.setItem("quillow:layouts-open", "false"));
    const page = await open(context);
    const list = layoutsList(page);
    assert.equal(await list.getByRole("button", { name: /^Layouts/ }).getAttribute("aria-expanded"), "false");
    await list.getByRole("button", { name: "New layout" }).click();
    const field = list.getByRole("textbox", { name: "Layout name" });
    await field.waitFor();
    assert.equal(await field.evaluate((f) => f === document.activeElement), true);
    assert.match(await field.inputValue(), /^Layout \d+$/u);
    await field.fill("Reading");
    await field.press("Enter");
    await until(async () => (await stored()).layouts.some((l) => l.name === "Reading"), "the rename");
    await context.close();
  });

  // The layout switched to is drawn narrower than its stored sizes allow
  // (its left tabset at its minimum width): the component's reading differs
  // from the stored model in sizes alone, which is no change.
  it("deletes the shown layout and saves nothing for the layout switched to", async () => {
    // The layout switched to is the first one; it holds two tabsets side by
    // side, stored as another page saved them.
    await api(running.server, "POST", "/api/layouts/default", {});
    const first = (await stored()).layouts[0]!;
    await saveSideBySide(first.id, ["left", FIX.web], ["right", FIX.untitled]);
    const other = (await stored()).layouts[0]!;
    const shown = await layoutWith("To delete", FIX.parser);
    const context = await running.browser.newContext({ viewport: { width: 1280, height: 860 } });
    const saves: string[] = [];
    context.on("request", (r) => {
      const m = /\/api\/layouts\/([^/]+)\/model/u.exec(r.url());
      if (r.method() === "PUT" && m) saves.push(m[1]!);
    });
    // Nothing the user does below changes a model: switching and deleting
    // save no model.
    const page = await open(context);
    const list = layoutsList(page);
    const toggle = list.getByRole("button", { name: /^Layouts/ });
    if ((await toggle.getAttribute("aria-expanded")) !== "true") await toggle.click();
    if ((await list.getByRole("button", { name: other.name }).getAttribute("aria-current")) !== "true") {
      await list.getByRole("button", { name: other.name }).click();
    }
    await page.locator(`[data-session-pane="${FIX.web}"]`).waitFor();
    await list.getByRole("button", { name: "To delete" }).click();
    await until(async () => (await list.getByRole("button", { name: "To delete" }).getAttribute("aria-current")) === "true", "the layout to delete shown");
    await page.locator(`[data-session-pane="${FIX.parser}"]`).waitFor();

    await list.getByRole("button", { name: "To delete" }).click({ button: "right" });
    await page.getByRole("menuitem", { name: "Delete" }).click();
    await page.getByText("Deleted “To delete”").waitFor();
    await until(async () => !(await stored()).layouts.some((l) => l.id === shown.id), "the deletion");
    await until(async () => (await list.getByRole("button", { name: other.name }).getAttribute("aria-current")) === "true", "the first layout shown again");
    await page.locator(`[data-session-pane="${FIX.web}"]`).waitFor();
    // A save would go out within the 500 ms the workspace waits for changes.
    await page.waitForTimeout(1_200);
    assert.deepEqual(saves, []);
    assert.equal((await stored()).layouts.find((l) => l.id === other.id)!.version, other.version);
    await shot(page, "layouts-after-delete");
    await context.close();
  });

  it("ends the pending save of a change with the layout deleted right after it", async () => {
    // Another layout to switch to.
    await api(running.server, "POST", "/api/layouts/default", {});
    const tabs = [sessionTab(FIX.parser), sessionTab(FIX.untitled)];
    const doomed = await api<StoredLayout>(running.server, "POST", "/api/layouts", {
      name: "Short-lived",
      model: { version: 1, root: { type: "tabset", id: "main", tabs, selectedId: tabs[0]!.id } },
      shown: scoped(`/sessions/${FIX.parser}`),
    });
    const context = await running.browser.newContext({ viewport: { width: 1280, height: 860 } });
    const sent: string[] = [];
    context.on("request", (r) => {
      const path = new URL(r.url()).pathname;
      if (path.startsWith(`/api/layouts/${doomed.id}`) && !path.endsWith("/use")) sent.push(r.method());
    });
    const page = await context.newPage();
    await page.clock.install();
    await page.goto(running.server.url + scoped("/"));
    const list = layoutsList(page);
    const toggle = list.getByRole("button", { name: /^Layouts/ });
    await toggle.waitFor();
    if ((await toggle.getAttribute("aria-expanded")) !== "true") await toggle.click();
    await list.getByRole("button", { name: "Short-lived" }).click();
    await until(async () => (await list.getByRole("button", { name: "Short-lived" }).getAttribute("aria-current")) === "true", "the layout shown");
    const second = page.locator(".dv-tab", { has: page.locator(`[data-tab-path="/sessions/${FIX.untitled}"]`) });
    await second.waitFor();

    // A change waits 500 ms to be saved: with the page's clock stopped, the
    // deletion comes within them.
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1_000));
    await second.getByRole("button", { name: "Close" }).click();
    await second.waitFor({ state: "detached" });
    await list.getByRole("button", { name: "Short-lived" }).click({ button: "right" });
    await page.getByRole("menuitem", { name: "Delete" }).click();
    await until(async () => !(await stored()).layouts.some((l) => l.id === doomed.id), "the deletion");
    await page.clock.runFor(2_000);
    await page.getByText("Deleted “Short-lived”").waitFor();
    // Asked for after the timers have run: a save of the deleted layout
    // would have gone out before it.
    await page.evaluate((url) => fetch(url).then((r) => r.text()), scoped("/api/layouts"));
    assert.deepEqual(sent, ["DELETE"]);
    await context.close();
  });

  it("takes another page's split without saving it back, and saves the sizes a sash drag gives", async () => {
    const layout = await layoutWith("Side by side", FIX.parser);
    const context = await running.browser.newContext({ viewport: { width: 1280, height: 860 } });
    const saves: { model: { root: { children?: { size: number }[] } } }[] = [];
    context.on("request", (r) => {
      if (r.method() === "PUT" && r.url().includes(`/api/layouts/${layout.id}/model`)) saves.push(r.postDataJSON());
    });
    const page = await open(context);
    const list = layoutsList(page);
    const toggle = list.getByRole("button", { name: /^Layouts/ });
    if ((await toggle.getAttribute("aria-expanded")) !== "true") await toggle.click();
    await list.getByRole("button", { name: "Side by side" }).click();
    await page.locator(`[data-session-pane="${FIX.parser}"]`).waitFor();

    // Another page puts a session beside it at 30 %, less than this window
    // can draw: this page draws the left tabset at its minimum width.
    const { version } = await saveSideBySide(layout.id, ["main", FIX.parser], ["beside", FIX.web]);
    await page.locator(`[data-session-pane="${FIX.web}"]`).waitFor();
    // A save would go out within the 500 ms the workspace waits for changes.
    await page.waitForTimeout(1_200);
    assert.deepEqual(saves, []);

    // Dragging the sash between them is a change of the user's.
    const sash = page.locator(".ws-dock .dv-sash").first();
    const box = (await sash.boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 2 + 160, box.y + box.height / 2, { steps: 8 });
    await page.mouse.up();
    const dragged = await until(async () => {
      const l = (await stored()).layouts.find((x) => x.id === layout.id)!;
      return l.version > version ? l : undefined;
    }, "the dragged sizes saved");
    const sizes = (dragged.model as { root: { children: { size: number }[] } }).root.children.map((c) => c.size);
    assert.ok(sizes[0]! > 45 && sizes[0]! < 55, `the left tabset about half the width: ${sizes.join(" / ")}`);
    assert.equal(saves.length, 1);
    await context.close();
  });

  it("marks in the palette the layout this page shows, though another page showed another since", async () => {
    const a = await layoutWith("Page one", FIX.parser);
    const b = await layoutWith("Page two", FIX.web);
    const context = await running.browser.newContext({ viewport: { width: 1280, height: 860 } });
    const one = await open(context);
    const two = await open(context);
    for (const [page, layout] of [[one, a], [two, b]] as const) {
      const list = layoutsList(page);
      const toggle = list.getByRole("button", { name: /^Layouts/ });
      if ((await toggle.getAttribute("aria-expanded")) !== "true") await toggle.click();
      await list.getByRole("button", { name: layout.name }).click();
      await until(async () => (await list.getByRole("button", { name: layout.name }).getAttribute("aria-current")) === "true", `${layout.name} shown`);
    }
    await until(async () => (await stored()).lastUsed === b.id, "the second page's layout used last");
    // A change elsewhere makes the first page read the layouts again, with
    // the other page's layout as the last used one.
    const refetched = one.waitForResponse((r) => new URL(r.url()).pathname === "/api/layouts" && r.request().method() === "GET");
    await api(running.server, "PUT", `/api/favorites/${FIX.scratch}`);
    await refetched;

    await one.keyboard.press("Control+k");
    const palette = one.getByRole("dialog");
    await palette.getByRole("combobox").fill("Page");
    const item = (name: string) => palette.getByRole("option").filter({ hasText: name });
    await item("Page one").waitFor();
    assert.match((await item("Page one").textContent()) ?? "", /shown now/u);
    assert.doesNotMatch((await item("Page two").textContent()) ?? "", /shown now/u);
    await context.close();
  });
});
