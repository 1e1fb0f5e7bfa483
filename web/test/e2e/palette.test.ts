// The command palette in Chromium against the real server: recent items,
// message hits from the search route, types, item actions, and the list
// search handing its text over. It has a server of its own.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import type { Browser, Page } from "playwright-core";
import { FIX, launchBrowser, startServer, type Server } from "./harness.js";

let server: Server;
let browser: Browser;
const SCOPE = encodeURIComponent(`${FIX.account}/${FIX.org1}`);

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

async function open(path = "/"): Promise<Page> {
  const page = await browser.newPage({ viewport: { width: 1280, height: 860 } });
  await page.goto(`${server.url}${path}${path.includes("?") ? "&" : "?"}scope=${SCOPE}`);
  await page.getByRole("link", { name: "Fix the parser", exact: true }).waitFor();
  return page;
}

describe("command palette", () => {
  it("lists recent items, then finds messages and opens the session at the message", async () => {
    const page = await open();
    await page.keyboard.press("Control+k");
    const dialog = page.getByRole("dialog", { name: "Search" });
    await dialog.getByText("Recent").waitFor();
    assert.ok((await dialog.getByRole("option").count()) <= 8);
    await dialog.getByText("Find a session, artifact, board, layout, comment or action").waitFor();
    await dialog.getByRole("combobox").fill("tokenizer");
    const hit = dialog.getByRole("option").filter({ has: page.getByRole("img", { name: "You said" }) });
    await hit.waitFor();
    assert.match((await hit.textContent()) ?? "", /tokenizer/);
    await page.keyboard.press("Tab");
    assert.equal(await dialog.getByRole("button", { name: /^Sessions/ }).getAttribute("aria-pressed"), "true");
    await page.keyboard.press("Shift+Tab");
    assert.equal(await dialog.getByRole("button", { name: /^All/ }).getAttribute("aria-pressed"), "true");
    await hit.click();
    await page.waitForURL(new RegExp(`/sessions/${FIX.parser}\\?.*message=`));
    await page.getByRole("heading", { name: "Fix the parser" }).waitFor();
    await page.close();
  });

  it("shows an item's actions and goes back with Escape", async () => {
    const page = await open();
    await page.keyboard.press("Control+k");
    const dialog = page.getByRole("dialog", { name: "Search" });
    await dialog.getByRole("combobox").fill("fix the parser");
    await dialog.getByRole("option", { name: /Fix the parser/ }).first().waitFor();
    await page.keyboard.press("Alt+Enter");
    await dialog.getByPlaceholder("Actions for “Fix the parser”…").waitFor();
    await dialog.getByRole("option", { name: "Copy Markdown link" }).waitFor();
    await page.keyboard.press("Escape");
    await dialog.getByPlaceholder("Search sessions, artifacts, boards, layouts, actions…").waitFor();
    assert.equal(await dialog.getByRole("combobox").inputValue(), "fix the parser");
    await page.keyboard.press("Control+Enter");
    await dialog.waitFor({ state: "detached" });
    assert.equal(await page.getByRole("searchbox", { name: "Search the list" }).inputValue(), "fix the parser");
    await page.close();
  });

  it("searches everywhere for what the list search did not find", async () => {
    const page = await open();
    await page.getByRole("searchbox", { name: "Search the list" }).fill("zzq");
    await page.getByRole("button", { name: "Search everywhere for “zzq”" }).click();
    const dialog = page.getByRole("dialog", { name: "Search" });
    assert.equal(await dialog.getByRole("combobox").inputValue(), "zzq");
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    await page.close();
  });
});
