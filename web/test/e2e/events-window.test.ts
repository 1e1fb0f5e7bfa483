// The events window in Chromium against the real server, with Claude Code's
// hook posts sent during the test so requests, turns and waits really happen.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import type { Browser } from "playwright-core";
import { FIX, launchBrowser, startServer, until, type Server } from "./harness.js";
import { api, hook, openPage, shot, SCRATCH_CLI } from "./windows-harness.js";

let server: Server;
let browser: Browser;

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  // The parser session: a long request with a turn, a wait and another turn,
  // then a short "ok" that folds into it; it ends idle.
  await hook(server, FIX.parserCli, "UserPromptSubmit", { prompt: "Refactor the tokenizer loop\nmore lines", prompt_id: "p-1" });
  await hook(server, FIX.parserCli, "PreToolUse");
  await hook(server, FIX.parserCli, "Notification");
  await hook(server, FIX.parserCli, "PostToolUse");
  await hook(server, FIX.parserCli, "Stop");
  await hook(server, FIX.parserCli, "UserPromptSubmit", { prompt: "ok", prompt_id: "p-2" });
  await hook(server, FIX.parserCli, "Stop");
  // The scratch session is running now.
  await hook(server, SCRATCH_CLI, "UserPromptSubmit", { prompt: "Write the release notes", prompt_id: "p-3" });
  await api(server, "POST", "/api/comments", { target: { kind: "session", id: FIX.parser }, body: "Check the edge case" });
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

describe("events window", () => {
  it("lists today's requests with their turns, folds and live states", async () => {
    const { context, page } = await openPage(browser, server, "/events");
    assert.equal(await page.evaluate(() => window.name), "quillow-events");
    const day = page.getByRole("region", { name: "Today" });
    const request = day.getByRole("button", { name: /“Refactor the tokenizer loop”/ });
    await request.waitFor();
    const text = (await request.textContent()) ?? "";
    // The short "ok" request folded in brought its own turn.
    assert.match(text, /3 turns · .* of .* · waited on you 1× · \+ “ok”/);
    assert.match(await page.locator(".frame-place").textContent() ?? "", /^All layouts \/ Today · \w+day, \d+ \w{3}$/);

    // The running session is a live state above the day, with its request.
    const away = page.getByRole("region", { name: "Since you were away" });
    await away.getByText(/running .* · “Write the release notes”/).waitFor();
    // The comment shows as its own row.
    await day.getByText("You commented: “Check the edge case”").waitFor();

    // Expanding a request lists its turns and waits.
    const row = day.locator(".event-row", { hasText: "Refactor the tokenizer loop" });
    await row.getByRole("button", { name: "Show turns" }).click();
    await row.locator(".span-line", { hasText: "Waited on you" }).waitFor();
    assert.equal(await row.locator(".span-line", { hasText: "Turn" }).count(), 3);
    await shot(page, "events-list-light");
    await context.close();
  });

  it("moves between days with the buttons and the arrow keys", async () => {
    const { context, page } = await openPage(browser, server, "/events");
    const next = page.getByRole("button", { name: "Next day" });
    await page.getByRole("region", { name: "Today" }).waitFor();
    assert.equal(await next.isDisabled(), true);
    await page.keyboard.press("ArrowRight");
    await page.getByRole("region", { name: "Today" }).waitFor();
    await page.keyboard.press("ArrowLeft");
    await page.getByText("Nothing on this day").waitFor();
    assert.match((await page.locator(".frame-place").textContent()) ?? "", /Yesterday · /);
    assert.equal(await next.isDisabled(), false);
    await page.getByRole("button", { name: "Previous day" }).click();
    assert.match((await page.locator(".frame-place").textContent()) ?? "", / · \d+ \w{3} \d{4}$/);
    await next.click();
    await next.click();
    await page.getByRole("region", { name: "Today" }).waitFor();
    await context.close();
  });

  it("shows the day as a timeline with lanes, marks and the footer", async () => {
    const { context, page } = await openPage(browser, server, "/events", { colorScheme: "dark" });
    await page.getByRole("region", { name: "Today" }).waitFor();
    await shot(page, "events-list-dark");
    await page.getByRole("radio", { name: "Timeline" }).click();
    const timeline = page.getByRole("region", { name: "Timeline" });
    await timeline.waitFor();
    assert.equal(await page.getByRole("region", { name: "Since you were away" }).count(), 0);
    await timeline.getByText("Click a bar for its details. Click a lane title to show only that session.").waitFor();
    const turn = timeline.getByRole("button", { name: /^Turn \d\d:\d\d–\d\d:\d\d · / }).first();
    // Marks made within one minute overlap: choose one with the keyboard.
    await turn.focus();
    await page.keyboard.press("Enter");
    await timeline.getByRole("button", { name: "Show in List" }).waitFor();
    await timeline.getByRole("button", { name: "Open session" }).waitFor();
    assert.equal(await timeline.locator(".mark-turn.running").count(), 1);
    await shot(page, "events-timeline-dark");
    // "Show in List" shows only that owner in the list.
    await timeline.getByRole("button", { name: "Show in List" }).click();
    await page.getByRole("region", { name: "Today" }).waitFor();
    assert.equal(await page.locator(".frame-place").textContent().then((t) => t?.startsWith("Fix the parser")), true);
    await context.close();
  });

  it("marks a finished session as seen", async () => {
    const { context, page } = await openPage(browser, server, "/events");
    const away = page.getByRole("region", { name: "Since you were away" });
    const entry = away.locator(".away-finished", { hasText: "Fix the parser" });
    await entry.waitFor();
    assert.match((await entry.textContent()) ?? "", /1 request · 3 turns · 1 output · 1 comment · <1 min of Claude time/);
    await entry.getByRole("button", { name: "Seen" }).click();
    await until(async () => {
      const p = await api<{ sessions: { id: string; seenAt?: string }[] }>(server, "GET", "/api/sessions");
      return p.sessions.find((s) => s.id === FIX.parser)?.seenAt;
    }, "the session to be seen");
    await entry.waitFor({ state: "detached" });
    await context.close();
  });

  it("marks cards and rows with the layouts that hold their session", async () => {
    const tab = `/sessions/${FIX.parser}`;
    const model = { version: 1, root: { type: "tabset", id: "main", tabs: [{ id: tab, data: { href: tab } }], selectedId: tab } };
    const beta = await api<{ id: string }>(server, "POST", "/api/layouts", { name: "Beta", model });
    const alpha = await api<{ id: string }>(server, "POST", "/api/layouts", { name: "Alpha", model });
    const { context, page } = await openPage(browser, server, "/events");
    const day = page.getByRole("region", { name: "Today" });
    const card = day.locator(".card", { hasText: "Fix the parser" });
    const marks = card.locator(".layout-marks");
    await marks.waitFor();
    // The first layout by name, the number of the others, every name as the tooltip.
    assert.equal(await marks.textContent(), "Alpha+1");
    assert.equal(await marks.getAttribute("title"), "Alpha, Beta");
    // A session in no layout has no mark.
    await day.locator(".card", { hasText: "Scratch idea" }).waitFor();
    assert.equal(await day.locator(".card", { hasText: "Scratch idea" }).locator(".layout-marks").count(), 0);
    await shot(page, "events-marks-light");

    // Listed without cards, each row names its owner and its layouts.
    await page.getByRole("switch", { name: "Group by session" }).click();
    const row = day.locator(".event-row", { hasText: "Refactor the tokenizer loop" });
    assert.equal(await row.locator(".layout-marks").getAttribute("title"), "Alpha, Beta");
    assert.equal(await day.locator(".event-row", { hasText: "Write the release notes" }).locator(".layout-marks").count(), 0);
    await context.close();
    for (const l of [alpha, beta]) await api(server, "DELETE", `/api/layouts/${l.id}`);
  });

  it("reveals the cards of a long day as it is scrolled", async () => {
    // A day of 60 sessions, served in place of the fixture's payload.
    const real = await api<Record<string, unknown>>(server, "GET", "/api/sessions");
    const day = new Date();
    day.setHours(0, 0, 0, 0);
    const iso = (t: number) => new Date(t).toISOString().replace(/\.\d+Z$/u, "Z");
    const seen = iso(Date.now() + 60_000);
    const sessions = Array.from({ length: 60 }, (_, i) => ({
      archived: false, createdAt: iso(day.getTime() + (i + 1) * 60_000), environmentId: null, favorite: false, folder: "/home/u/work",
      id: `local_${i.toString(16).padStart(8, "0")}-0000-4000-8000-00000000b1b1`, lastActivityAt: iso(day.getTime() + (i + 1) * 60_000),
      parent: null, pins: 0, section: "s", seenAt: seen, status: "idle", title: `Work item ${i}`, unread: false,
    }));
    const body = JSON.stringify({ ...real, activity: [], artifacts: [], comments: [], sessionMessages: [], sessions });
    const context = await browser.newContext({ viewport: { width: 1040, height: 860 } });
    const page = await context.newPage();
    await page.route(/\/api\/sessions(\?|$)/u, (route) => route.fulfill({ status: 200, contentType: "application/json", body }));
    await page.goto(server.url + "/events?scope=" + encodeURIComponent(`${FIX.account}/${FIX.org1}`));
    const today = page.getByRole("region", { name: "Today" });
    await today.locator(".day-count", { hasText: "60" }).waitFor();
    const cards = today.locator(".card");
    assert.ok((await cards.count()) < 60, "a long day starts with the cards near the view");
    // Scrolling down brings the rest, down to the oldest.
    await until(async () => {
      await page.locator(".frame-body").evaluate((el) => el.scrollTo({ top: el.scrollHeight }));
      return (await cards.count()) === 60;
    }, "every card after scrolling");
    await cards.last().getByText("Work item 0", { exact: true }).waitFor();
    await context.close();
  });

  it("keeps the list in a narrow window", async () => {
    const { context, page } = await openPage(browser, server, "/events", { width: 600 });
    await page.getByText("The timeline needs width: in a narrow window Events shows the List.").waitFor();
    assert.equal(await page.getByRole("radio", { name: "Timeline" }).count(), 0);
    await context.close();
  });
});
