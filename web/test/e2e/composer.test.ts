// The comment composer in Chromium against the real server: files whose names
// the server would refuse are refused as they are added, each by its name; a
// long file name is cut in its chip with its remove button kept in view; and
// the toasts that say so keep off the composer's buttons.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import type { Locator, Page } from "playwright-core";
import { FIX, serverAndBrowser } from "./harness.js";
import { openPage, shot } from "./windows-harness.js";

const running = serverAndBrowser();

type Box = { x: number; y: number; width: number; height: number };
const overlaps = (a: Box, b: Box) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
const inside = (a: Box, b: Box) => a.x >= b.x - 0.5 && a.y >= b.y - 0.5 && a.x + a.width <= b.x + b.width + 0.5 && a.y + a.height <= b.y + b.height + 0.5;
const show = (b: Box) => `x ${Math.round(b.x)}–${Math.round(b.x + b.width)}, y ${Math.round(b.y)}–${Math.round(b.y + b.height)}`;

async function composerOf(page: Page): Promise<{ pane: Locator; composer: Locator }> {
  const pane = page.locator(`[data-session-pane="${FIX.web}"]`);
  await pane.getByText("No messages yet").waitFor();
  return { pane, composer: pane.getByRole("form", { name: "Comment" }) };
}

const LONG_OK = "a-long-export-of-the-build-log-".repeat(8).slice(0, 251) + ".txt"; // 255 characters
const TOO_LONG = "x".repeat(256) + ".txt";

describe("the composer", () => {
  it("refuses files whose names cannot be sent as they are added, each by its name, and takes the others", async () => {
    const { context, page } = await openPage(running.browser, running.server, `/sessions/${FIX.web}`, { width: 1280, height: 860 });
    const { composer } = await composerOf(page);
    const chooser = page.waitForEvent("filechooser");
    await composer.getByRole("button", { name: "Add files" }).click();
    await (await chooser).setFiles([
      { name: "...", mimeType: "text/plain", buffer: Buffer.from("dots") },
      { name: TOO_LONG, mimeType: "text/plain", buffer: Buffer.from("long") },
      { name: "notes.txt", mimeType: "text/plain", buffer: Buffer.from("fine") },
    ]);
    const toasts = page.locator("[data-sonner-toast]");
    await toasts.filter({ hasText: "... has a name made only of dots." }).waitFor();
    await toasts.filter({ hasText: `${"x".repeat(40)}…${"x".repeat(11)}.txt has a name longer than 255 characters.` }).waitFor();
    await composer.getByText("notes.txt", { exact: true }).waitFor();
    assert.equal(await composer.locator(".file-chip").count(), 1);
    await shot(page, "composer-refused");
    await context.close();
  });

  // The popup-sized and a wide window, and a narrow one where toasts take
  // the whole width.
  for (const [width, height] of [[1280, 860], [1040, 860], [560, 800]] as const) {
    it(`keeps its toasts off the composer's buttons, at ${width} px`, async () => {
      const { context, page } = await openPage(running.browser, running.server, `/sessions/${FIX.web}`, { width, height });
      const { composer } = await composerOf(page);
      // Nine files are one too many: a toast says so.
      const chooser = page.waitForEvent("filechooser");
      await composer.getByRole("button", { name: "Add files" }).click();
      await (await chooser).setFiles(Array.from({ length: 9 }, (_, i) => ({ name: `f${i}.txt`, mimeType: "text/plain", buffer: Buffer.from("x") })));
      const toast = page.locator("[data-sonner-toast]", { hasText: "Up to 8 files can be added." });
      await toast.waitFor();
      // Past the toast's entrance.
      await page.waitForTimeout(600);
      const box = (await toast.boundingBox())!;
      for (const name of ["Add files", "Add comment", "More ways to send"]) {
        const control = (await composer.getByRole("button", { name, exact: true }).boundingBox())!;
        assert.ok(!overlaps(box, control), `the toast at ${show(box)} covers "${name}" at ${show(control)}`);
      }
      await shot(page, `composer-toast-${width}`);
      await context.close();
    });
  }

  for (const [width, colorScheme] of [[1280, "light"], [800, "dark"]] as const) {
    it(`cuts a long file name in its chip and keeps its remove button in the composer, at ${width} px, ${colorScheme}`, async () => {
      const { context, page } = await openPage(running.browser, running.server, `/sessions/${FIX.web}`, { width, height: 860, colorScheme });
      const { composer } = await composerOf(page);
      await composer.locator('input[type="file"]').setInputFiles([
        { name: LONG_OK, mimeType: "text/plain", buffer: Buffer.from("long") },
        { name: "b.txt", mimeType: "text/plain", buffer: Buffer.from("short") },
      ]);
      const chip = composer.locator(".file-chip", { hasText: "a-long-export" });
      await chip.waitFor();
      const form = (await composer.boundingBox())!;
      const chipBox = (await chip.boundingBox())!;
      assert.ok(inside(chipBox, form), `the chip at ${show(chipBox)}, the composer at ${show(form)}`);
      assert.deepEqual(await chip.evaluate((e) => [e.scrollWidth > e.clientWidth, getComputedStyle(e).textOverflow, e.getAttribute("title")]), [true, "ellipsis", LONG_OK]);
      for (const name of [LONG_OK, "b.txt"]) {
        const remove = composer.getByRole("button", { name: `Remove ${name}`, exact: true });
        const box = (await remove.boundingBox())!;
        assert.ok(inside(box, form), `"Remove" of ${name.slice(0, 20)} at ${show(box)}, the composer at ${show(form)}`);
      }
      await shot(page, `composer-chips-${width}-${colorScheme}`);
      await composer.getByRole("button", { name: `Remove ${LONG_OK}`, exact: true }).click();
      await chip.waitFor({ state: "detached" });
      assert.deepEqual(await composer.locator(".file-chip").allTextContents(), ["b.txt"]);
      await context.close();
    });
  }
});
