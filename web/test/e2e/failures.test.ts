// Failures that must never pass for data, in Chromium against the real
// server: a conversation read while the server is stopped shows the failure
// and is read again once the server is back; with every write of the server
// failing, opening a session still shows it and the failed writes are told.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { FIX, launchBrowser, startServer, until, type Server } from "./harness.js";
import { hook, scoped, shot } from "./windows-harness.js";


/** One prompt and its reply in the parser session's transcript. */
function parserConversation(folders: Server["folders"]): void {
  const base = { sessionId: FIX.parserAssistantCli, cwd: "/home/u/src/parser", version: "2.0.0", isSidechain: false, userType: "external" };
  const project = join(folders.projects, "-home-u-src-parser");
  mkdirSync(project, { recursive: true });
  writeFileSync(
    join(project, `${FIX.parserAssistantCli}.jsonl`),
    JSON.stringify({ ...base, type: "user", uuid: "u-1", parentUuid: null, timestamp: "2025-12-06T05:40:00.000Z", promptId: "p-1",
      origin: { kind: "human" }, message: { role: "user", content: "Where does the tokenizer backtrack?" } }) + "\n" +
    JSON.stringify({ ...base, type: "assistant", uuid: "a-1", parentUuid: "u-1", timestamp: "2025-12-06T05:41:00.000Z",
      message: { id: "msg_a1", type: "message", role: "assistant", model: "x", content: [{ type: "text", text: "Only in the number rule." }] } }) + "\n",
  );
}

let browser: Browser;

before(async () => {
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
});

async function open(server: Server, path = "/"): Promise<Page> {
  const context = await browser.newContext({ viewport: { width: 1280, height: 860 } });
  const page = await context.newPage();
  await page.goto(server.url + scoped(path));
  await page.getByRole("button", { name: "Account a1a1a1a1 · org 0f0f0f0f" }).waitFor();
  return page;
}

const row = (page: Page, title: string) => page.getByRole("link", { name: title, exact: true });
const pane = (page: Page) => page.locator(`[data-session-pane="${FIX.parser}"]`);

describe("failures", () => {
  it("shows a conversation that could not be read as a failure, and reads it again when the server is back", async () => {
    const server = await startServer(parserConversation);
    try {
      // Another session's pane first, so that the pane's code is in the page
      // before the server stops.
      const page = await open(server, `/sessions/${FIX.web}`);
      await page.locator(`[data-session-pane="${FIX.web}"]`).getByText("No messages yet").waitFor();
      await server.halt();
      await row(page, "Fix the parser").click();
      await pane(page).getByRole("alert").filter({ hasText: /^Could not read the conversation: / }).waitFor();
      assert.equal(await pane(page).getByText("No messages yet").count(), 0);
      await shot(page, "conversation-read-failed");

      // The event stream reconnects to the server started again, and the
      // conversation is read anew.
      await server.resume();
      await pane(page).getByRole("article", { name: "Claude" }).getByText("Only in the number rule.").waitFor();
      assert.equal(await pane(page).getByRole("alert").count(), 0);
      await page.context().close();
    } finally {
      await server.stop();
    }
  });

  it("keeps the messages read when a later read fails, tells it, and reads again when the server is back", async () => {
    const server = await startServer(parserConversation);
    try {
      const page = await open(server, `/sessions/${FIX.parser}`);
      const reply = pane(page).getByText("Only in the number rule.");
      await reply.waitFor();
      // A running session's conversation is read again every 2 s.
      await hook(server, FIX.parserCli, "UserPromptSubmit", { prompt: "Go on", prompt_id: "p-2" });
      await pane(page).getByRole("img", { name: "Running" }).waitFor();
      await server.halt();
      await pane(page).getByRole("alert").filter({ hasText: /^Could not read the conversation: / }).waitFor();
      assert.equal(await reply.count(), 1);
      assert.equal(await pane(page).getByText("No messages yet").count(), 0);
      await shot(page, "conversation-poll-failed");

      await server.resume();
      await pane(page).getByRole("alert").waitFor({ state: "detached" });
      assert.equal(await reply.count(), 1);
      await page.context().close();
    } finally {
      await server.stop();
    }
  });

  it("opens a session when the server can write nothing, and tells each failed write", async () => {
    const server = await startServer(undefined, false, { writesFail: true });
    try {
      const page = await open(server, "/?tab=needs-you");
      let seenFailures = 0;
      page.on("response", (r) => {
        if (new URL(r.url()).pathname === "/api/seen" && r.status() === 500) seenFailures++;
      });
      // The scope's first layout cannot be made: told by a toast, and in
      // place of the layouts list.
      await page.getByText(/^Could not change the layouts: .*File too large/u).waitFor();
      const list = page.getByRole("region", { name: "Layouts" });
      const toggle = list.getByRole("button", { name: /^Layouts/ });
      if ((await toggle.getAttribute("aria-expanded")) !== "true") await toggle.click();
      await list.getByRole("alert").filter({ hasText: /^Could not load the layouts: .*File too large/u }).waitFor();
      // The seen rule needs a focused window.
      await page.bringToFront();
      await row(page, "Mine ✓").click();
      const web = page.locator(`[data-session-pane="${FIX.web}"]`);
      await web.getByRole("heading", { name: "Mine ✓" }).waitFor();
      await web.getByText("No messages yet").waitFor();
      await page.getByText("Could not mark as seen").waitFor();
      // The pane stays, so the seen rule tries again: its failure replaces
      // the toast rather than stacking another.
      await until(() => seenFailures >= 2, "the seen rule trying again");
      await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
      assert.equal(await page.getByText("Could not mark as seen").count(), 1);
      await shot(page, "writes-fail-open");
      await page.context().close();
    } finally {
      await server.stop();
    }
  });
});
