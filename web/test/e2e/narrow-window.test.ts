// The main window narrower than the sidebar and a pane side by side, in
// Chromium against the real server: what the user opens, from the list or
// the palette, is shown in place of the list, and a control goes back to the
// list. At normal widths both stand side by side.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import type { Browser, Locator, Page } from "playwright-core";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { FIX, launchBrowser, parserTranscript, startServer, type Server } from "./harness.js";
import { openPage, scoped, shot } from "./windows-harness.js";


let server: Server;
let browser: Browser;

before(async () => {
  // The parser session's conversation is read from its last assistant's
  // transcript: give it the fixture's short one, so the pane has messages.
  server = await startServer((f) =>
    writeFileSync(join(f.projects, "-home-u-other", `${FIX.parserAssistantCli}.jsonl`), parserTranscript()));
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

/** Whether an element is drawn inside the window, at a size one can see. */
async function onScreen(page: Page, el: Locator): Promise<boolean> {
  const box = await el.boundingBox();
  const view = page.viewportSize()!;
  return box !== null && box.width >= 40 && box.height >= 10 && box.x >= 0 && box.x + box.width <= view.width + 1 && box.y < view.height;
}

const row = (page: Page, title: string) => page.getByRole("link", { name: title, exact: true });
const pane = (page: Page, id: string) => page.locator(`[data-session-pane="${id}"]`);
const BACK = "Back to the list";

describe("a narrow main window", () => {
  // 600 px; 360 px, the desktop shell's least width; and 700 px, just too
  // narrow for the sidebar beside a pane at its least width.
  for (const [width, height] of [[600, 800], [360, 480], [700, 800]] as const) {
    it(`shows a session opened from the list at ${width} px, and goes back to the list`, async () => {
      const { context, page } = await openPage(browser, server, "/", { width, height });
      await row(page, "Fix the parser").click();
      await page.waitForURL(new RegExp(`/sessions/${FIX.parser}`));
      const title = pane(page, FIX.parser).getByRole("heading", { name: "Fix the parser" });
      await title.waitFor();
      assert.ok(await onScreen(page, title), "the session's title is on screen");
      assert.ok(await onScreen(page, pane(page, FIX.parser).getByRole("textbox", { name: "Comment" })), "its composer is on screen");
      assert.equal(await row(page, "Fix the parser").isVisible(), false, "the list gave way");

      // Back to the list: the address stays, the list shows with the session
      // selected; opening the same session again shows it again.
      await page.getByRole("button", { name: BACK }).click();
      await row(page, "Fix the parser").waitFor();
      assert.equal(await title.isVisible(), false);
      assert.match(page.url(), new RegExp(`/sessions/${FIX.parser}`));
      // Switching lists keeps the list in front.
      await page.getByRole("tab", { name: /^Running/ }).click();
      await page.waitForURL(/tab=running/);
      assert.equal(await title.isVisible(), false, "a change of list does not bring the pane back");
      await page.getByRole("tab", { name: /^All sessions/ }).click();
      await row(page, "Fix the parser").click();
      await title.waitFor();
      assert.ok(await onScreen(page, title));
      await context.close();
    });
  }

  for (const [width, height, scale] of [[600, 800, 1], [700, 800, 2]] as const) {
    it(`moves focus into a session opened from the list with Enter, and back to its row, at ${width} px`, async () => {
      const context = await browser.newContext({ viewport: { width, height }, deviceScaleFactor: scale });
      const page = await context.newPage();
      await page.goto(server.url + scoped("/"));
      const focused = () => page.evaluate(() => {
        const a = document.activeElement;
        return a === null || a === document.body ? "body" : `${a.tagName.toLowerCase()} ${a.closest("[data-session-pane]")?.getAttribute("data-session-pane") ?? ""} ${a.textContent?.trim().slice(0, 30)}`;
      });
      await row(page, "Fix the parser").focus();
      await page.keyboard.press("Enter");
      const title = pane(page, FIX.parser).getByRole("heading", { name: "Fix the parser" });
      await title.waitFor();
      await page.waitForFunction(() => document.activeElement?.hasAttribute("data-pane-title"), undefined, { timeout: 5000 }).catch(() => undefined);
      assert.equal(await focused(), `h2 ${FIX.parser} Fix the parser`);
      await page.getByRole("button", { name: BACK }).focus();
      await page.keyboard.press("Enter");
      await row(page, "Fix the parser").waitFor();
      assert.equal(await focused(), "a  Fix the parser");
      await context.close();
    });
  }

  it("shows a session opened from the palette at 600 px", async () => {
    const { context, page } = await openPage(browser, server, "/", { width: 600, height: 800 });
    await row(page, "Fix the parser").waitFor();
    await page.keyboard.press("Control+k");
    const dialog = page.getByRole("dialog", { name: "Search" });
    await dialog.getByRole("combobox").fill("fix the parser");
    await dialog.getByRole("option", { name: /Fix the parser/ }).first().waitFor();
    await page.keyboard.press("Enter");
    await dialog.waitFor({ state: "detached" });
    const title = pane(page, FIX.parser).getByRole("heading", { name: "Fix the parser" });
    await title.waitFor();
    assert.ok(await onScreen(page, title));
    await context.close();
  });

  it("keeps the list beside the pane at 1280 px, with no back control", async () => {
    const { context, page } = await openPage(browser, server, `/sessions/${FIX.parser}`, { width: 1280, height: 860 });
    const title = pane(page, FIX.parser).getByRole("heading", { name: "Fix the parser" });
    await title.waitFor();
    assert.ok(await onScreen(page, title));
    assert.ok(await onScreen(page, row(page, "Fix the parser")));
    assert.equal(await page.getByRole("button", { name: BACK }).count(), 0);
    await context.close();
  });

  it("takes screenshots of a narrow window with a session open", async () => {
    for (const colorScheme of ["light", "dark"] as const) {
      const { context, page } = await openPage(browser, server, "/", { width: 600, height: 800, colorScheme });
      await row(page, "Fix the parser").click();
      await pane(page, FIX.parser).getByText("it reads each byte once").waitFor();
      await shot(page, `narrow-600-session-${colorScheme}`);
      await context.close();
    }
  });
});
