// A long conversation in Chromium against the real server: however many
// pages are loaded, only those near the view are drawn, and the message the
// reader is on stays where it is, to the pixel, on each "Load earlier",
// while scrolling over pages drawn again or drawn for the first time, and
// after arriving at a message many pages back.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Locator, Page } from "playwright-core";
import { FIX, repliedTranscript, serverAndBrowser, until, writeScopedSession } from "./harness.js";

const SCOPE = `${FIX.account}/${FIX.org1}`;
const LONG = "local_c0c0c0c0-0000-4000-8000-0000000000c3";
const LONG_CLI = "c1c1c1c1-0000-4000-8000-0000000000c3";
/** 50 pages of 10 prompts. */
const PROMPTS = 500;
const PAGE_MESSAGES = 20;
/** Loaded pages are many more than this; a page drawn or not changes what
 * the reader sees only by its height, so this many are plenty. */
const DRAWN_MESSAGES_MAX = 8 * PAGE_MESSAGES;

/** Prompt i and reply i ("u-i", "a-i"); the replies are of 1 to 6
 * paragraphs, fewer or more from one page to the next, so that pages differ
 * in height and a page never drawn is not as high as its block guessed. */
function transcript(cli: string, prompts: number): string {
  return repliedTranscript(cli, prompts, {
    cwd: "/home/u/src/long",
    start: "2025-10-01T08:00:00.000Z",
    prompt: (i) => `Long prompt ${i}`,
    messageId: (i) => `msg_l${i}`,
    reply: (i) => Array.from({ length: 1 + ((Math.floor((i - 1) / 10) * 3) % 5) + (i % 2) }, (_, j) => `Paragraph ${j + 1} of reply ${i}. ` + "Each page of the reply is read back from the end. ".repeat(3)).join("\n\n"),
  });
}

const running = serverAndBrowser((f) => {
  const project = join(f.projects, "-home-u-src-long");
  mkdirSync(project, { recursive: true });
  writeFileSync(join(project, `${LONG_CLI}.jsonl`), transcript(LONG_CLI, PROMPTS));
  writeScopedSession(f, {
    sessionId: LONG, title: "A long session", lastActivityAt: Date.parse("2025-10-02T08:00:00.000Z"), cwd: "/home/u/src/long",
    cliSessionId: LONG_CLI,
  });
});

async function open(path: string): Promise<Page> {
  const context = await running.browser.newContext({ colorScheme: "light", viewport: { width: 1440, height: 900 } });
  const page = await context.newPage();
  await page.goto(`${running.server.url}${path}${path.includes("?") ? "&" : "?"}scope=${encodeURIComponent(SCOPE)}`);
  return page;
}

/** Resolves once the page has drawn `n` more frames. */
const afterFrames = (page: Page, n: number) =>
  page.evaluate((k) => new Promise<void>((done) => {
    const next = (left: number) => (left === 0 ? done() : requestAnimationFrame(() => next(left - 1)));
    next(k);
  }), n);

/** The first message in view and its distance from the view's top. */
const firstInView = (scroller: Locator) =>
  scroller.evaluate((el) => {
    const top = el.getBoundingClientRect().top;
    const a = Array.from(el.querySelectorAll("article")).find((x) => x.getBoundingClientRect().bottom > top)!;
    return { id: a.getAttribute("data-message-id")!, top: a.getBoundingClientRect().top - top };
  });

const topOf = (scroller: Locator, id: string) =>
  scroller.locator(`[data-message-id="${id}"]`).evaluate((e) => e.getBoundingClientRect().top - e.closest(".conversation-scroll")!.getBoundingClientRect().top);

/** Scrolls by `by` px (up when negative) step after step until the end is
 * reached or `steps` were made; after each, the message that was first in
 * view has moved by the distance scrolled, and few messages are drawn. */
async function scrollAndCheck(page: Page, scroller: Locator, by: number, steps: number): Promise<number> {
  let made = 0;
  for (; made < steps; made++) {
    const was = await firstInView(scroller);
    const moved = await scroller.evaluate((el, d) => {
      const top = el.scrollTop;
      el.scrollBy({ top: d, behavior: "instant" });
      return top - el.scrollTop;
    }, by);
    if (moved === 0) break;
    await afterFrames(page, 3);
    const now = await topOf(scroller, was.id);
    assert.ok(Math.abs(now - was.top - moved) < 1, `scrolling ${-moved} px moves ${was.id} by as much (${was.top} -> ${now})`);
    const drawn = await scroller.locator("article").count();
    assert.ok(drawn <= DRAWN_MESSAGES_MAX, `${drawn} messages drawn`);
  }
  return made;
}

describe("a long conversation", () => {
  it("draws only the pages near the view however many are loaded, and keeps the message in place on each load", async () => {
    const page = await open(`/sessions/${LONG}`);
    const pane = page.locator(`[data-session-pane="${LONG}"]`);
    const scroller = pane.locator(".conversation-scroll");
    await until(async () => (await scroller.locator("article").count()) === PAGE_MESSAGES, "the whole newest page");
    const more = pane.getByRole("button", { name: "Load earlier" });
    const loads = 30;
    for (let i = 0; i < loads; i++) {
      await scroller.evaluate((el) => el.scrollTo({ top: 0 }));
      await afterFrames(page, 2);
      const anchor = await firstInView(scroller);
      const oldest = `u-${PROMPTS - (i + 1) * 10 + 1}`;
      assert.equal(anchor.id, oldest, "the oldest loaded message is at the top");
      await more.click();
      await scroller.locator(`[data-message-id="u-${PROMPTS - (i + 2) * 10 + 1}"]`).waitFor({ state: "attached" });
      await afterFrames(page, 3);
      const after = await topOf(scroller, anchor.id);
      assert.ok(Math.abs(after - anchor.top) < 1, `load ${i + 1}: the message stays in place (${anchor.top} -> ${after})`);
      const drawn = await scroller.locator("article").count();
      assert.ok(drawn <= DRAWN_MESSAGES_MAX, `load ${i + 1}: ${drawn} messages drawn of ${(i + 2) * PAGE_MESSAGES} loaded`);
    }
    // Down through every loaded page to the newest, over pages drawn again.
    await scrollAndCheck(page, scroller, 700, 10_000);
    const newest = scroller.locator(`[data-message-id="a-${PROMPTS}"]`);
    await newest.waitFor();
    assert.ok(await scroller.evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight < 2), "at the end of the conversation");
    // Back to the oldest loaded message with the scroll bar in one move, and
    // to the newest with the round button.
    await scroller.evaluate((el) => el.scrollTo({ top: 0 }));
    await scroller.locator(`[data-message-id="u-${PROMPTS - (loads + 1) * 10 + 1}"]`).waitFor();
    await pane.getByRole("button", { name: "Scroll to the newest message" }).click();
    await newest.waitFor();
    await afterFrames(page, 3);
    assert.ok(await scroller.evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight < 2), "back at the end");
    assert.ok((await scroller.locator("article").count()) <= DRAWN_MESSAGES_MAX);
    await page.context().close();
  });

  it("arrives at a message many pages back, over pages never drawn, and scrolls from it without a jump", async () => {
    // 18 pages back: the 17 pages on the way are loaded but never drawn.
    const target = `a-${PROMPTS - 175}`;
    const page = await open(`/sessions/${LONG}?message=${target}`);
    const scroller = page.locator(`[data-session-pane="${LONG}"] .conversation-scroll`);
    const marked = scroller.locator(`[data-message-id="${target}"]`);
    await until(async () => (await marked.getAttribute("class"))?.includes("message-marked"), "the ring");
    await afterFrames(page, 3);
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("data-message-id")), target);
    const gap = await topOf(scroller, target);
    assert.ok(gap >= 0 && gap < 24, `the target is at the top of the view (${gap} px below it)`);
    assert.ok((await scroller.locator("article").count()) <= DRAWN_MESSAGES_MAX);
    // Down over pages whose height was only guessed, then up past the target.
    const down = await scrollAndCheck(page, scroller, 700, 60);
    assert.ok(down >= 40, `scrolled down ${down} times`);
    await scrollAndCheck(page, scroller, -700, down + 20);
    await page.context().close();
  });
});
