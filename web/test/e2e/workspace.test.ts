// The workspace, its layouts and the session and artifact panes in Chromium
// against the real server: tabs, splits, saving and live layouts, paging a
// long conversation, arrival, comments with images, resolve and undo, the
// send action, and switching layouts with the keyboard.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { appendFileSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { FIX, launchBrowser, repliedTranscript, startServer, until, writeScopedSession, type Server } from "./harness.js";
import { hook } from "./windows-harness.js";

const SCOPE = `${FIX.account}/${FIX.org1}`;
export const PROMPTS = 35;
const SHOTS = process.env.VELQUIN_SHOTS;

/** A transcript of `prompts` turns: prompt i asks, reply i answers with a
 * little Markdown; message ids are "u-i" and "a-i", the first reply "msg-1"
 * (where the fixture's user chapter is placed). */
export function longTranscript(cli: string, prompts: number, start = Date.parse("2025-12-01T08:00:00.000Z")): string {
  const base = { sessionId: cli, cwd: "/home/u/src/parser", version: "2.0.0", isSidechain: false, userType: "external" };
  let out = "";
  let parent: string | null = null;
  for (let i = 1; i <= prompts; i++) {
    const at = new Date(start + i * 120_000).toISOString();
    const replyAt = new Date(start + i * 120_000 + 30_000).toISOString();
    const u = `u-${i}`;
    const a = i === 1 ? "msg-1" : `a-${i}`;
    out += JSON.stringify({ ...base, type: "user", uuid: u, parentUuid: parent, timestamp: at, promptId: `prompt-${i}`, origin: { kind: "human" },
      message: { role: "user", content: `Prompt number ${i}: please look at step ${i} of the parser` } }) + "\n";
    out += JSON.stringify({ ...base, type: "assistant", uuid: a, parentUuid: u, timestamp: replyAt,
      message: { id: `msg_${i}`, type: "message", role: "assistant", model: "x",
        content: [
          { type: "text", text: `Reply number ${i}. I checked **step ${i}**:\n\n- the tokenizer reads each byte once\n- \`parse_${i}()\` returns early on errors` },
          { type: "tool_use", id: `toolu_${i}`, name: "Read", input: { file_path: `/src/step${i}.c` } },
        ] } }) + "\n";
    parent = a;
  }
  return out;
}

// A session whose replies are of very different heights, most far taller
// than a row not drawn yet is taken to be: rows settling their height as
// they come near the view must not move what is read.
const TALL = "local_c0c0c0c0-0000-4000-8000-0000000000c2";
const TALL_CLI = "c1c1c1c1-0000-4000-8000-0000000000c2";
const TALL_PROMPTS = 70;

function tallTranscript(cli: string, prompts: number): string {
  const paragraph = (i: number, j: number) => `Paragraph ${j} of reply ${i}. ` + "The reader walks the transcript backwards from its end and keeps the lines it needs. ".repeat(4);
  return repliedTranscript(cli, prompts, {
    cwd: "/home/u/src/tall",
    start: "2025-11-01T08:00:00.000Z",
    prompt: (i) => `Tall prompt ${i}`,
    messageId: (i) => `msg_t${i}`,
    reply: (i) => {
      // The newest reply ends in a diagram, which is drawn a moment after the text.
      const diagram = i === prompts ? "\n\n```mermaid\ngraph TD\n  A[Read] --> B[Index]\n  B --> C[Page]\n  C --> D[Pane]\n```" : "";
      return Array.from({ length: 1 + ((i * 7) % 9) }, (_, j) => paragraph(i, j + 1)).join("\n\n") + diagram;
    },
  });
}

let server: Server;
let browser: Browser;

before(async () => {
  server = await startServer((f) => {
    const project = join(f.projects, "-home-u-src-parser");
    mkdirSync(project, { recursive: true });
    writeFileSync(join(project, `${FIX.parserAssistantCli}.jsonl`), longTranscript(FIX.parserAssistantCli, PROMPTS));
    const tall = join(f.projects, "-home-u-src-tall");
    mkdirSync(tall, { recursive: true });
    writeFileSync(join(tall, `${TALL_CLI}.jsonl`), tallTranscript(TALL_CLI, TALL_PROMPTS));
    writeScopedSession(f, {
      sessionId: TALL, title: "A tall session", lastActivityAt: Date.parse("2025-11-02T08:00:00.000Z"), cwd: "/home/u/src/tall",
      cliSessionId: TALL_CLI,
    });
  });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

function scoped(path: string): string {
  return path + (path.includes("?") ? "&" : "?") + "scope=" + encodeURIComponent(SCOPE);
}

async function open(path = "/", options: { colorScheme?: "light" | "dark"; context?: BrowserContext } = {}): Promise<{ context: BrowserContext; page: Page }> {
  const context =
    options.context ??
    (await browser.newContext({ colorScheme: options.colorScheme ?? "light", viewport: { width: 1440, height: 900 } }));
  await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: server.url });
  const page = await context.newPage();
  await page.goto(server.url + scoped(path));
  await page.getByRole("button", { name: "Account a1a1a1a1 · org 0f0f0f0f" }).waitFor();
  return { context, page };
}

interface StoredLayout { id: string; name: string; version: number; model: { root: unknown }; shown: string | null }

async function layouts(): Promise<{ lastUsed: string | null; layouts: StoredLayout[] }> {
  const r = await fetch(`${server.url}${scoped("/api/layouts")}`);
  return (await r.json()) as { lastUsed: string | null; layouts: StoredLayout[] };
}

/** The tab paths of a stored model, tabset by tabset. */
function tabsets(node: unknown): string[][] {
  const n = node as { type: string; tabs?: { id: string }[]; children?: unknown[] };
  return n.type === "tabset" ? [n.tabs!.map((t) => t.id)] : n.children!.flatMap(tabsets);
}

/** Resolves once the page has drawn `n` more frames. */
const afterFrames = (page: Page, n: number) =>
  page.evaluate((k) => new Promise<void>((done) => {
    const next = (left: number) => (left === 0 ? done() : requestAnimationFrame(() => next(left - 1)));
    next(k);
  }), n);

const row = (page: Page, title: string) => page.getByRole("link", { name: title, exact: true });
const session = (page: Page) => page.locator(`[data-session-pane="${FIX.parser}"]`);

describe("workspace", () => {
  it("opens sessions and artifacts in tabs, splits them, and keeps the layout across a reload", async () => {
    const { context, page } = await open();
    await page.getByText("Pick a session or an artifact on the left").waitFor();
    await row(page, "Fix the parser").click();
    await session(page).getByRole("article", { name: "Claude" }).last().waitFor();
    // A lone session tab brings its own title row: no tab strip.
    await session(page).getByRole("button", { name: /Fix the parser/ }).waitFor();

    await page.getByRole("tab", { name: "Artifacts" }).click();
    await page.getByRole("link", { name: "Parser notes", exact: true }).click();
    await page.getByRole("heading", { name: "Parser notes" }).waitFor();
    await page.waitForURL(/\/artifacts\/parser-notes/);

    // Both are tabs of one tabset now; drag the artifact to the right edge.
    const artifactTab = page.locator(".dv-tab", { hasText: "Parser notes" });
    const content = page.locator(".dv-content-container").first();
    const box = (await content.boundingBox())!;
    await artifactTab.hover();
    await page.mouse.down();
    await page.mouse.move(box.x + box.width - 20, box.y + box.height / 2, { steps: 12 });
    await page.mouse.move(box.x + box.width - 10, box.y + box.height / 2, { steps: 4 });
    await page.mouse.up();
    await until(async () => (await page.locator(".dv-groupview").count()) === 2, "a split of two tabsets");

    const saved = await until(async () => {
      const l = await layouts();
      const sets = tabsets(l.layouts[0]!.model.root);
      return sets.length === 2 ? sets : undefined;
    }, "the split saved");
    assert.deepEqual(saved.flat().sort(), [`/artifacts/parser-notes`, `/sessions/${FIX.parser}`]);

    await page.reload();
    await until(async () => (await page.locator(".dv-groupview").count()) === 2, "the split after a reload");
    await session(page).getByRole("article").first().waitFor();
    await page.getByRole("heading", { name: "Parser notes" }).waitFor();
    if (SHOTS) {
      await page.screenshot({ path: join(SHOTS, "workspace-light.png") });
      const dark = await open("/", { colorScheme: "dark" });
      await until(async () => (await dark.page.locator(".dv-groupview").count()) === 2, "the dark page");
      await dark.page.locator(`[data-session-pane="${FIX.parser}"] article`).last().waitFor();
      await dark.page.screenshot({ path: join(SHOTS, "workspace-dark.png") });
      await dark.context.close();
    }
    await context.close();
  });

  it("shows a layout saved by another page live", async () => {
    const first = await open();
    const second = await open();
    await first.page.locator(".dv-groupview").first().waitFor();
    await second.page.locator(".dv-groupview").first().waitFor();
    // Opening another session in the first page adds a tab there; the
    // second page takes the saved model without being told anything else.
    await first.page.goto(server.url + scoped(`/sessions/${FIX.web}`));
    await first.page.locator(`[data-session-pane="${FIX.web}"]`).getByText("No messages yet").waitFor();
    await second.page.locator(".dv-tab", { hasText: "Mine ✓" }).waitFor();
    await first.context.close();
    await second.context.close();
  });

  it("pages back through a long conversation without gaps and keeps the scroll", async () => {
    const { context, page } = await open(`/sessions/${FIX.parser}`);
    const pane = session(page);
    await pane.getByText(`Reply number ${PROMPTS}.`).waitFor();
    const chapterNow = pane.getByRole("button", { name: "Chapters" });
    assert.equal(await chapterNow.textContent(), "Session start");
    for (;;) {
      const more = pane.getByRole("button", { name: "Load earlier" });
      if ((await more.count()) === 0) break;
      await more.scrollIntoViewIfNeeded();
      const anchor = await pane.locator("article").first().getAttribute("data-message-id");
      const topBefore = await pane.locator(`[data-message-id="${anchor}"]`).evaluate((e) => e.getBoundingClientRect().top);
      await more.click();
      await until(async () => (await pane.locator("article").first().getAttribute("data-message-id")) !== anchor, "an earlier page");
      const topAfter = await pane.locator(`[data-message-id="${anchor}"]`).evaluate((e) => e.getBoundingClientRect().top);
      assert.ok(Math.abs(topAfter - topBefore) < 4, `the message stays in place (${topBefore} -> ${topAfter})`);
    }
    const ids = await pane.locator("article").evaluateAll((as) => as.map((a) => a.getAttribute("data-message-id")));
    const expected = Array.from({ length: PROMPTS }, (_, i) => [`u-${i + 1}`, i === 0 ? "msg-1" : `a-${i + 1}`]).flat();
    assert.deepEqual(ids, expected);
    // The fixture's user chapter sits at msg-1 and marks its reply as pinned;
    // once its separator has passed the middle of the view it is the current one.
    await pane.getByRole("separator", { name: "Chapter: Mine ✓" }).waitFor();
    await pane.locator(".conversation-scroll").evaluate((el) => el.scrollBy({ top: 40 }));
    await until(async () => (await chapterNow.textContent()) === "Mine ✓", "the current chapter");
    assert.equal(await pane.locator('[data-message-id="msg-1"]').getByRole("button", { name: "Unpin in Claude" }).count(), 1);
    await context.close();
  });

  it("offers the way back to the newest message once the reader scrolls up, and moves the message times on with the clock", async () => {
    const context = await browser.newContext({ colorScheme: "light", viewport: { width: 1440, height: 900 } });
    const page = await context.newPage();
    // Ten seconds after the newest reply of the long transcript.
    const newestAt = Date.parse("2025-12-01T08:00:00.000Z") + PROMPTS * 120_000 + 30_000;
    await page.clock.install({ time: newestAt + 10_000 });
    await page.goto(server.url + scoped(`/sessions/${FIX.parser}`));
    const pane = session(page);
    const newest = pane.locator(`[data-message-id="a-${PROMPTS}"]`);
    await newest.waitFor();
    assert.equal(await newest.locator(".message-time").textContent(), "just now");
    const toNewest = pane.getByRole("button", { name: "Scroll to the newest message" });
    assert.equal(await toNewest.count(), 0);

    const scroller = pane.locator(".conversation-scroll");
    await scroller.evaluate((el) => el.scrollBy({ top: -400 }));
    await toNewest.waitFor();
    await toNewest.click();
    await until(async () => (await toNewest.count()) === 0, "the button gone at the newest message");
    assert.ok(await scroller.evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight < 2), "at the end of the conversation");

    await page.clock.fastForward("01:00");
    await until(async () => (await newest.locator(".message-time").textContent()) === "1 min ago", "the reply's time moved on");
    const prompt = pane.locator(`[data-message-id="u-${PROMPTS}"] .message-time`);
    assert.equal(await prompt.textContent(), "1 min ago");
    await context.close();
  });

  it("arrives at a message pages back and marks it", async () => {
    const { context, page } = await open(`/sessions/${FIX.parser}?message=a-3`);
    const target = session(page).locator('[data-message-id="a-3"]');
    await target.waitFor();
    await until(async () => (await target.getAttribute("class"))?.includes("message-marked"), "the ring");
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("data-message-id")), "a-3");
    await context.close();
  });

  it("adds a comment with an image, resolves it and undoes with the keyboard, and sends it", async () => {
    const { context, page } = await open(`/sessions/${FIX.web}`);
    const pane = page.locator(`[data-session-pane="${FIX.web}"]`);
    await pane.getByText("No messages yet").waitFor({ timeout: 8000 }).catch(async (e) => {
      if (SHOTS) await page.screenshot({ path: join(SHOTS, "fail5.png") });
      throw e;
    });
    const png = Buffer.from(
      "iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAIAAAAmkwkpAAAAEUlEQVR4nGP4z8DAwMDAwMAAAA8AAQfE5gYAAAAASUVORK5CYII=", "base64");
    await pane.getByRole("textbox", { name: "Comment" }).fill("The parser step 3 looks off");
    await pane.locator('input[type="file"]').setInputFiles({ name: "shot.png", mimeType: "image/png", buffer: png });
    await pane.getByRole("button", { name: "shot.png", exact: true }).waitFor();
    await pane.getByRole("button", { name: "Add comment" }).click();
    await pane.getByRole("button", { name: /^Comments/ }).filter({ hasText: "1" }).waitFor();
    await pane.getByRole("button", { name: /^Comments/ }).click();
    const panel = pane.getByRole("region", { name: "Comments" });
    const item = panel.getByRole("listitem").filter({ hasText: "The parser step 3 looks off" });
    const thumb = item.getByRole("img", { name: "shot.png" });
    await thumb.waitFor();
    assert.match((await thumb.getAttribute("src")) ?? "", /^\/api\/files\/[0-9a-f]{64}\/shot\.png$/);
    await until(() => thumb.evaluate((i: HTMLImageElement) => i.complete && i.naturalWidth === 4), "the served image");

    await item.getByRole("button", { name: "Resolve" }).click();
    await page.getByText("Comment resolved").waitFor();
    await panel.getByText("No open comments.").waitFor();
    await page.locator("body").click({ position: { x: 5, y: 5 } });
    await page.keyboard.press("Control+z");
    await panel.getByText("The parser step 3 looks off").waitFor();

    await panel.getByRole("button", { name: "Send to Claude Code" }).click();
    await page.getByText(/needs Accessibility access/).waitFor();
    await context.close();
  });
  it("switches layouts with the keyboard, opens an item in the layout that holds it, and deletes with Undo", async () => {
    const { context, page } = await open("/");
    await until(async () => (await page.locator(".dv-groupview").count()) >= 1, "the first layout");
    const list = page.getByRole("region", { name: "Layouts" });
    const toggle = list.getByRole("button", { name: /^Layouts/ });
    if ((await toggle.getAttribute("aria-expanded")) !== "true") await toggle.click();
    const first = (await layouts()).layouts[0]!;
    await list.getByRole("button", { name: "New layout" }).click();
    const field = list.getByRole("textbox", { name: "Layout name" });
    await field.waitFor();
    await field.press("Escape");
    await page.getByText("Pick a session or an artifact on the left").waitFor({ timeout: 8000 }).catch(async (e) => {
      if (SHOTS) await page.screenshot({ path: join(SHOTS, "fail6.png") });
      throw e;
    });
    assert.equal(await list.getByRole("button", { name: "Layout 2" }).getAttribute("aria-current"), "true");

    // Control and the backquote key: the second tile is selected; releasing Control switches.
    await page.keyboard.down("Control");
    await page.keyboard.press("Backquote");
    const dialog = page.getByRole("dialog", { name: "Switch layout" });
    await dialog.waitFor();
    assert.equal(await dialog.getByRole("option", { selected: true }).textContent(), first.name);
    await page.keyboard.up("Control");
    await dialog.waitFor({ state: "detached" });
    await until(async () => (await list.getByRole("button", { name: first.name }).getAttribute("aria-current")) === "true", "the first layout shown");
    await until(async () => (await page.locator(".dv-groupview").count()) >= 2, "its split");

    // From the new layout, opening a session that the first holds goes back there.
    await list.getByRole("button", { name: "Layout 2" }).click();
    await page.getByText("Pick a session or an artifact on the left").waitFor();
    await page.getByRole("tab", { name: "All sessions" }).click();
    await row(page, "Fix the parser").click();
    await until(async () => (await list.getByRole("button", { name: first.name }).getAttribute("aria-current")) === "true", "switched to the holding layout");

    // Delete with Undo brings it back under a new id.
    const before = (await layouts()).layouts.find((l) => l.name === "Layout 2")!;
    await list.getByRole("button", { name: "Layout 2" }).click({ button: "right" });
    await page.getByRole("menuitem", { name: "Delete" }).click();
    await page.getByText("Deleted “Layout 2”").waitFor();
    await until(async () => !(await layouts()).layouts.some((l) => l.id === before.id), "deleted");
    await page.getByRole("button", { name: "Undo" }).click();
    const back = await until(async () => (await layouts()).layouts.find((l) => l.name === "Layout 2"), "restored");
    assert.notEqual(back.id, before.id);
    await context.close();
  });

  it("lists the tabs that do not fit the strip in its own more-tabs menu, and keeps the active tab readable", async () => {
    const p = await fetch(server.url + scoped("/api/sessions")).then((r) => r.json() as Promise<{ artifacts: { url: string }[] }>);
    const hrefs = [FIX.parser, FIX.scratch, FIX.untitled, FIX.web].map((id) => scoped(`/sessions/${id}`));
    hrefs.push(...p.artifacts.map((a) => scoped(`/artifacts/${a.url.split("/").pop()}`)));
    const tabs = hrefs.map((href) => ({ id: href.split("?")[0]!, data: { href } }));
    const post = (path: string, body: unknown) =>
      fetch(server.url + scoped(path), { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify(body) });
    // The last tab is the active one: past the strip's end as it is drawn.
    const model = { version: 1, root: { type: "tabset", id: "main", tabs, selectedId: tabs.at(-1)!.id } };
    const made = (await (await post("/api/layouts", { name: "Many tabs", model })).json()) as StoredLayout;
    await post(`/api/layouts/${made.id}/use`, {});

    const context = await browser.newContext({ viewport: { width: 1000, height: 800 } });
    const { page } = await open("/", { context });
    await page.waitForURL((u) => u.pathname === tabs.at(-1)!.id);
    const more = page.getByRole("button", { name: /^\d+ more tabs$/ });
    await more.waitFor();
    assert.equal(await more.getAttribute("title"), "More tabs");
    // The active tab is readable: its whole title shows inside the strip,
    // under nothing (the menu's button included) from end to end.
    const readable = () =>
      page.locator(".dv-tab.dv-active-tab .ws-tab-title").evaluate((t) => {
        const r = t.getBoundingClientRect();
        const strip = t.closest(".dv-tabs-container")!.getBoundingClientRect();
        const y = r.top + r.height / 2;
        return r.width > 0 && r.left >= strip.left - 1 && r.right <= strip.right + 1 && [r.left + 1, r.right - 1].every((x) => t.contains(document.elementFromPoint(x, y)));
      });
    await until(readable, "the active tab's title to show whole", 3_000);
    const hidden = Number(/^(\d+)/.exec((await more.textContent()) ?? "")![1]);
    assert.ok(hidden >= 1 && hidden < tabs.length);
    await more.click();
    const items = page.getByRole("menu").getByRole("menuitem");
    assert.equal(await items.count(), hidden);
    // Choosing one selects its tab and shows its address.
    const chosen = (await items.first().textContent())!;
    await items.first().click();
    await page.locator(".dv-tab.dv-active-tab", { hasText: chosen }).waitFor();
    await page.waitForURL((u) => u.pathname !== tabs.at(-1)!.id);
    await until(readable, "the chosen tab's title to show whole", 3_000);
    // Now in the strip, it is no longer listed.
    await more.click();
    await page.getByRole("menu").waitFor();
    assert.equal(await page.getByRole("menu").getByRole("menuitem", { name: chosen, exact: true }).count(), 0);
    await page.keyboard.press("Escape");
    if (SHOTS) await page.screenshot({ path: join(SHOTS, "tabs-more-light.png") });
    await context.close();
    await fetch(server.url + scoped(`/api/layouts/${made.id}`), { method: "DELETE" });
  });

  it("opens a tall conversation on its newest message and keeps it there while the rest of the page and a diagram are drawn", async () => {
    const { context, page } = await open(`/sessions/${TALL}`);
    const scroller = page.locator(`[data-session-pane="${TALL}"] .conversation-scroll`);
    await scroller.locator(`[data-message-id="a-${TALL_PROMPTS}"]`).waitFor();
    await until(async () => (await scroller.locator("article").count()) === 20, "the whole newest page");
    await scroller.locator(`[data-message-id="a-${TALL_PROMPTS}"] .diagram svg`).waitFor();
    await afterFrames(page, 3);
    const view = await scroller.evaluate((el) => {
      const last = el.querySelector("article:last-of-type")!.getBoundingClientRect();
      return { fromEnd: el.scrollHeight - el.scrollTop - el.clientHeight, lastBottom: last.bottom, bottom: el.getBoundingClientRect().bottom };
    });
    assert.ok(view.fromEnd < 2, `at the end of the conversation (${view.fromEnd} px before it)`);
    assert.ok(view.lastBottom <= view.bottom, "the newest message ends in the view");
    assert.equal(await page.getByRole("button", { name: "Scroll to the newest message" }).count(), 0);
    await context.close();
  });

  it("keeps the message in place after Load earlier and while scrolling up over rows drawn late", async () => {
    const { context, page } = await open(`/sessions/${TALL}`);
    const pane = page.locator(`[data-session-pane="${TALL}"]`);
    const scroller = pane.locator(".conversation-scroll");
    await until(async () => (await scroller.locator("article").count()) === 20, "the whole newest page");
    const topOf = (id: string) => scroller.locator(`[data-message-id="${id}"]`).evaluate((e) => e.getBoundingClientRect().top);
    for (let round = 0; round < 2; round++) {
      const count = await scroller.locator("article").count();
      await scroller.evaluate((el) => el.scrollTo({ top: 0 }));
      const anchor = (await scroller.locator("article").first().getAttribute("data-message-id"))!;
      const before = await topOf(anchor);
      await pane.getByRole("button", { name: "Load earlier" }).click();
      await until(async () => (await scroller.locator("article").count()) === count + 20, "an earlier page");
      await afterFrames(page, 3);
      const after = await topOf(anchor);
      assert.ok(Math.abs(after - before) < 2, `the message stays in place (${before} -> ${after})`);
      // Up over the new page: the view moves by the scrolled distance only.
      for (let step = 0; step < 12; step++) {
        const was = await topOf(anchor);
        const moved = await scroller.evaluate((el) => {
          const top = el.scrollTop;
          el.scrollBy({ top: -150, behavior: "instant" });
          return top - el.scrollTop;
        });
        if (moved === 0) break;
        await afterFrames(page, 2);
        const now = await topOf(anchor);
        assert.ok(Math.abs(now - was - moved) < 2, `scrolling up ${moved} px moves the message by as much (${was} -> ${now})`);
      }
    }
    await context.close();
  });

  it("arrives at a tall message pages back with it at the top of the view", async () => {
    const { context, page } = await open(`/sessions/${TALL}?message=a-12`);
    const scroller = page.locator(`[data-session-pane="${TALL}"] .conversation-scroll`);
    const target = scroller.locator('[data-message-id="a-12"]');
    await until(async () => (await target.getAttribute("class"))?.includes("message-marked"), "the ring");
    await afterFrames(page, 3);
    const gap = await target.evaluate((e) => e.getBoundingClientRect().top - e.closest(".conversation-scroll")!.getBoundingClientRect().top);
    assert.ok(gap >= 0 && gap < 24, `the target is at the top of the view (${gap} px below it)`);
    await context.close();
  });

  it("stays on the newest message when a tall reply comes in", async () => {
    const { context, page } = await open(`/sessions/${TALL}`);
    const scroller = page.locator(`[data-session-pane="${TALL}"] .conversation-scroll`);
    await until(async () => (await scroller.locator("article").count()) === 20, "the whole newest page");
    const next = TALL_PROMPTS + 1;
    // Claude Code says the session is running, so the pane reads it again and again.
    await hook(server, TALL_CLI, "UserPromptSubmit", { prompt: `Tall prompt ${next}`, prompt_id: `prompt-${next}` });
    const lines = tallTranscript(TALL_CLI, next).trimEnd().split("\n").slice(-2);
    appendFileSync(join(server.folders.projects, "-home-u-src-tall", `${TALL_CLI}.jsonl`), lines.join("\n") + "\n");
    await scroller.locator(`[data-message-id="a-${next}"]`).waitFor();
    await afterFrames(page, 3);
    const fromEnd = await scroller.evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight);
    assert.ok(fromEnd < 2, `at the end of the conversation (${fromEnd} px before it)`);
    await hook(server, TALL_CLI, "Stop");
    await context.close();
  });

  it("holds at most 5,000 characters in the comment field, emoji counted whole", async () => {
    const { context, page } = await open(`/sessions/${FIX.web}`);
    const field = page.locator(`[data-session-pane="${FIX.web}"]`).getByRole("textbox", { name: "Comment" });
    for (const [typed, kept] of [["a".repeat(6000), "a".repeat(5000)], ["😀".repeat(5001), "😀".repeat(5000)]] as const) {
      await field.fill(typed);
      const value = await field.inputValue();
      assert.equal([...value].length, [...kept].length);
      assert.equal(value, kept);
    }
    await context.close();
  });
});
