// The web client of a server started without a Claude Desktop folder, as on a
// Linux machine without Claude Desktop: the sessions and layouts routes answer
// 404, and every window says so in the main window's words; the main window
// still shows the empty workspace's text and the Layouts footer.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import type { Browser } from "playwright-core";
import { launchBrowser, startServer, type Server } from "./harness.js";
import { shot } from "./windows-harness.js";

let server: Server;
let browser: Browser;

before(async () => {
  // No fixture: the Claude Desktop folder does not exist.
  server = await startServer(undefined, true);
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

const FAILED = "Could not read sessions: Not Found";

describe("without Claude Desktop", () => {
  it("answers the sessions route with 404", async () => {
    const r = await fetch(`${server.url}/api/sessions`);
    assert.equal(r.status, 404);
  });

  for (const scheme of ["light", "dark"] as const) {
    it(`shows the failure, the empty workspace and the Layouts footer in the main window, ${scheme}`, async () => {
      const context = await browser.newContext({ colorScheme: scheme, viewport: { width: 1280, height: 860 } });
      const page = await context.newPage();
      await page.goto(`${server.url}/`);
      await page.getByRole("alert").filter({ hasText: FAILED }).waitFor();
      const workspace = page.getByRole("main", { name: "Workspace" });
      await workspace.getByText("Pick a session or an artifact on the left").waitFor();
      await workspace.getByText("Or drag one here. It opens in a tab; drag it to a tab's edge later to see two side by side.").waitFor();
      const layouts = page.getByRole("region", { name: "Layouts" });
      await layouts.getByRole("button", { name: /^Layouts/ }).waitFor();
      // There is no scope to add a layout to.
      assert.equal(await layouts.getByRole("button", { name: "New layout" }).isDisabled(), true);
      await shot(page, `no-claude-desktop-main-${scheme}`);
      await context.close();
    });
  }

  for (const path of ["/comments", "/events", "/boards"]) {
    it(`says why ${path} shows nothing`, async () => {
      const context = await browser.newContext({ viewport: { width: 1040, height: 860 } });
      const page = await context.newPage();
      await page.goto(`${server.url}${path}`);
      await page.getByRole("alert").filter({ hasText: FAILED }).waitFor();
      assert.equal((await page.getByRole("alert").filter({ hasText: FAILED }).textContent())?.trim(), FAILED);
      await shot(page, `no-claude-desktop-${path.slice(1)}`);
      await context.close();
    });
  }
});
