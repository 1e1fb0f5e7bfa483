// The command palette in Chromium against the real server: recent items,
// message hits from the search route, types, item actions, and the list
// search handing its text over. It has a server of its own.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import type { Browser, Page } from "playwright-core";
import { appendFileSync } from "node:fs";
import { join } from "node:path";
import { FIX, launchBrowser, startServer, until, type Server } from "./harness.js";
import { api, shot } from "./windows-harness.js";

let server: Server;
let browser: Browser;
const SCOPE = encodeURIComponent(`${FIX.account}/${FIX.org1}`);

let boardId: string;
let layoutId: string;

before(async () => {
  // Messages longer than the palette is wide, for the rows' layout.
  server = await startServer((f) => appendFileSync(join(f.projects, "-home-u-other", `${FIX.parserCli}.jsonl`), longMessages()));
  browser = await launchBrowser();
  boardId = (await api<{ id: string }>(server, "POST", "/api/boards", { name: "Palette board" })).id;
  layoutId = (await api<{ id: string }>(server, "POST", "/api/layouts", { name: "Palette layout" })).id;
  await api(server, "POST", "/api/comments", { target: { kind: "session", id: FIX.parser }, body: "The lexer skips tabs" });
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

function longMessages(): string {
  const base = { sessionId: FIX.parserCli, cwd: "/home/u/other", version: "2.0.0", isSidechain: false, userType: "external" };
  return [1, 2, 3, 4].map((n) => JSON.stringify({
    ...base, type: "user", uuid: `u-long-${n}`, parentUuid: null, timestamp: `2025-12-06T06:0${n}:00.000Z`, promptId: `p-long-${n}`,
    origin: { kind: "human" },
    message: { role: "user", content: `Some context first, then the grammar question ${n}, which goes on well past the width of any palette, so that its row has to give way` },
  }) + "\n").join("");
}

async function open(path = "/", colorScheme: "light" | "dark" = "light"): Promise<Page> {
  const page = await browser.newPage({ viewport: { width: 1280, height: 860 }, colorScheme });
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

  // Each type with a text that finds an item of it, and what opening the
  // first item does. A user picks the type (with Tab, or a click on its
  // button) right after typing, before the message search has answered, and
  // presses Enter once the items are there.
  const TYPES = [
    { type: "All", tabs: 0, text: "fix the parser", opened: (u: URL) => u.pathname === `/sessions/${FIX.parser}` },
    { type: "Sessions", tabs: 1, text: "fix the parser", opened: (u: URL) => u.pathname === `/sessions/${FIX.parser}` },
    { type: "Messages", tabs: 2, text: "tokenizer", opened: (u: URL) => u.pathname === `/sessions/${FIX.parser}` && u.searchParams.has("message") },
    { type: "Artifacts", tabs: 3, text: "parser notes", opened: (u: URL) => u.pathname.startsWith("/artifacts/") },
    { type: "Boards", tabs: 4, text: "palette board", opened: (u: URL) => u.pathname === `/boards/${boardId}` },
    { type: "Layouts", tabs: 5, text: "palette layout", opened: null },
    { type: "Comments", tabs: 6, text: "lexer", opened: (u: URL) => u.pathname === `/sessions/${FIX.parser}` },
    { type: "Actions", tabs: 7, text: "go to running", opened: (u: URL) => u.search.includes("running") },
  ] as const;

  for (const how of ["Tab", "click"] as const) {
    it(`opens the first item with Enter on every type chosen by ${how}`, async () => {
      for (const c of TYPES) {
        const page = await open();
        // The message search answers only once the type is chosen.
        let answer!: () => void;
        const answered = new Promise<void>((done) => (answer = done));
        await page.route("**/api/search/messages**", async (route) => {
          await answered;
          await route.continue();
        });
        await page.keyboard.press("Control+k");
        const dialog = page.getByRole("dialog", { name: "Search" });
        await dialog.getByRole("combobox").fill(c.text);
        const chip = dialog.getByRole("button", { name: new RegExp(`^${c.type}\\s*\\d+$`) });
        if (how === "Tab") for (let i = 0; i < c.tabs; ++i) await page.keyboard.press("Tab");
        else await chip.click();
        assert.equal(await chip.getAttribute("aria-pressed"), "true", c.type);
        answer();
        await dialog.getByRole("option").first().waitFor();
        await page.keyboard.press("Enter");
        await dialog.waitFor({ state: "detached", timeout: 10_000 }).catch(() => assert.fail(`${c.type} (${how}): Enter opened nothing`));
        if (c.opened) await page.waitForURL((u) => c.opened(u), { timeout: 10_000 });
        else await until(async () => (await api<{ lastUsed: string | null }>(server, "GET", "/api/layouts")).lastUsed === layoutId, "layout used");
        await page.close();
      }
    });
  }
  // The type changed after the list had shown, so the item selected before
  // may not be on the new list: the first item of the new one is selected,
  // and Enter opens it. Under "All", "the" lists the session "Fix the parser"
  // first and the message hits after it; an empty text lists recent items.
  const CHANGES = [
    { type: "Sessions", tabs: 1, text: "", opened: (u: URL) => u.pathname.startsWith("/sessions/") },
    { type: "Messages", tabs: 2, text: "the", opened: (u: URL) => u.pathname === `/sessions/${FIX.parser}` && u.searchParams.has("message") },
    { type: "Artifacts", tabs: 3, text: "", opened: (u: URL) => u.pathname.startsWith("/artifacts/") },
    { type: "Boards", tabs: 4, text: "", opened: (u: URL) => u.pathname === `/boards/${boardId}` },
    { type: "Layouts", tabs: 5, text: "", opened: null },
    { type: "Comments", tabs: 6, text: "", opened: (u: URL) => u.pathname === `/sessions/${FIX.parser}` },
    { type: "Actions", tabs: 7, text: "", opened: null },
  ] as const;

  it("selects the first item after a change of type, and Enter opens it, on every type", async () => {
    for (const c of CHANGES) {
      const page = await open();
      await page.keyboard.press("Control+k");
      const dialog = page.getByRole("dialog", { name: "Search" });
      const options = dialog.getByRole("option");
      if (c.text) {
        await dialog.getByRole("combobox").fill(c.text);
        await options.filter({ has: page.getByRole("img", { name: /said$/ }) }).first().waitFor();
      } else {
        await dialog.getByText("Recent").waitFor();
      }
      assert.equal(await options.first().getAttribute("aria-selected"), "true", `${c.type}: the first item under All`);
      for (let i = 0; i < c.tabs; ++i) await page.keyboard.press("Tab");
      assert.equal(await dialog.getByRole("button", { name: new RegExp(`^${c.type}`) }).getAttribute("aria-pressed"), "true");
      await options.first().waitFor();
      await until(async () => (await options.first().getAttribute("aria-selected")) === "true", `${c.type}: the first item selected`);
      assert.equal(await dialog.locator('[role="option"][aria-selected="true"]').count(), 1, c.type);
      const used = c.type === "Layouts" ? page.waitForRequest((r) => r.method() === "POST" && /\/api\/layouts\/[^/]+\/use/u.test(r.url())) : null;
      await page.keyboard.press("Enter");
      await dialog.waitFor({ state: "detached", timeout: 10_000 }).catch(() => assert.fail(`${c.type}: Enter opened nothing`));
      if (c.opened) await page.waitForURL((u) => c.opened(u), { timeout: 10_000 });
      await used;
      await page.close();
    }
  });

  it("keeps each message's session title inside the palette, and the types on one line, at 1280 px", async () => {
    for (const scheme of ["light", "dark"] as const) {
      const page = await open("/", scheme);
      await page.keyboard.press("Control+k");
      const dialog = page.getByRole("dialog", { name: "Search" });
      await dialog.getByRole("combobox").fill("grammar");
      const hits = dialog.getByRole("option").filter({ has: page.getByRole("img", { name: "You said" }) });
      await until(async () => (await hits.count()) === 4, "four message hits");
      const edge = (await dialog.boundingBox())!;
      for (const title of await hits.getByText("Fix the parser", { exact: true }).all()) {
        const box = (await title.boundingBox())!;
        assert.ok(box.width > 40 && box.x + box.width <= edge.x + edge.width, `the session title ends at ${box.x + box.width}, the palette at ${edge.x + edge.width}`);
      }
      const tops = await dialog.getByRole("group", { name: "Types" }).getByRole("button").evaluateAll((chips) => chips.map((c) => c.getBoundingClientRect().top));
      assert.equal(new Set(tops).size, 1, `the type buttons on one line: ${tops.join(", ")}`);
      await page.keyboard.press("Tab");
      await page.keyboard.press("Tab");
      await hits.first().and(dialog.locator('[aria-selected="true"]')).waitFor();
      await shot(page, `palette-messages-${scheme}`);
      await page.close();
    }
  });
});
