// A comment field at its 5,000-character limit, in Chromium against the real
// server: typing into a full field inserts nothing and keeps the caret, what
// is written is never cut, and a paste is cut where it lands, with a word to
// the user. The same for the composer, a comment edited in the session pane,
// and a comment edited in the comments window.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import type { Browser, Locator, Page } from "playwright-core";
import { FIX, launchBrowser, startServer, type Server } from "./harness.js";
import { api, openPage } from "./windows-harness.js";

let server: Server;
let browser: Browser;

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  await api(server, "POST", "/api/comments", { target: { kind: "session", id: FIX.parser }, body: "The lexer skips tabs" });
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

const FULL = "A".repeat(4989) + "END-OF-NOTE";
const TOLD = "A comment holds at most 5,000 characters: what did not fit was left out.";

async function state(field: Locator): Promise<{ value: string; caret: number }> {
  return field.evaluate((el: HTMLTextAreaElement) => ({ value: el.value, caret: el.selectionStart }));
}

const FIELDS: { name: string; path: string; field: (page: Page) => Promise<Locator> }[] = [
  {
    name: "the composer",
    path: `/sessions/${FIX.parser}`,
    field: async (page) => page.getByRole("form", { name: "Comment" }).getByRole("textbox", { name: "Comment" }),
  },
  {
    name: "a comment edited in the session pane",
    path: `/sessions/${FIX.parser}`,
    field: async (page) => {
      const pane = page.locator(`[data-session-pane="${FIX.parser}"]`);
      await pane.getByRole("button", { name: /^Comments/ }).click();
      await pane.getByRole("region", { name: "Comments" }).getByRole("button", { name: "Edit comment" }).click();
      return pane.getByRole("textbox", { name: "Edit comment" });
    },
  },
  {
    name: "a comment edited in the comments window",
    path: "/comments",
    field: async (page) => {
      await page.getByRole("button", { name: "Edit", exact: true }).click();
      return page.getByRole("form", { name: "Edit comment" }).getByRole("textbox", { name: "Comment" });
    },
  },
];

describe("comment fields at their limit", () => {
  for (const f of FIELDS) {
    it(`${f.name} keeps what is written and cuts a paste where it lands`, async () => {
      const { context, page } = await openPage(browser, server, f.path, { width: 1280 });
      await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: server.url });
      const field = await f.field(page);
      await field.fill(FULL);
      assert.equal((await state(field)).value, FULL);

      // Typing at the start of a full field: nothing goes in, nothing moves.
      await page.keyboard.press("Control+Home");
      await page.keyboard.type("Hi ");
      assert.deepEqual(await state(field), { value: FULL, caret: 0 });
      await page.getByText(TOLD).waitFor();

      // One place free: the first key takes it, the others go nowhere.
      await page.keyboard.press("Delete");
      await page.keyboard.type("Hi ");
      assert.deepEqual(await state(field), { value: "H" + FULL.slice(1), caret: 1 });

      // Twenty places free in the middle: a paste of 26 keeps its first 20.
      await field.evaluate((el: HTMLTextAreaElement) => el.setSelectionRange(10, 30));
      await page.keyboard.press("Delete");
      await page.evaluate(() => navigator.clipboard.writeText("0123456789abcdefghijKLMNOP"));
      await page.keyboard.press("Control+V");
      const pasted = await state(field);
      assert.equal(pasted.value, "H" + "A".repeat(9) + "0123456789abcdefghij" + FULL.slice(30));
      assert.ok(pasted.value.endsWith("END-OF-NOTE"));
      assert.equal(pasted.caret, 30);

      // The paste stays one edit of the user's own: undo takes it back.
      await page.keyboard.press("Control+Z");
      assert.equal((await state(field)).value, "H" + "A".repeat(9) + FULL.slice(30));
      await context.close();
    });
  }
});
