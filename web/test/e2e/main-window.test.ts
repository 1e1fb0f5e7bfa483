// The main window in Chromium against the real server: lists and counts,
// search, display options, favorites, the hooks switch, popups, the seen
// rule, the update offer, and a change made through the API showing up live.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import type { BrowserContext, Page } from "playwright-core";
import { FIX, serverAndBrowser, startServer, until } from "./harness.js";

const running = serverAndBrowser();

const SCOPE = `${FIX.account}/${FIX.org1}`;
const ACCOUNT_BUTTON = "Account a1a1a1a1 · org 0f0f0f0f";

/** The page at `path` in the fixture's first scope. */
function scoped(path: string): string {
  return path + (path.includes("?") ? "&" : "?") + "scope=" + encodeURIComponent(SCOPE);
}

async function open(path = "/", options: { colorScheme?: "light" | "dark"; width?: number } = {}): Promise<{ context: BrowserContext; page: Page }> {
  const context = await running.browser.newContext({
    colorScheme: options.colorScheme ?? "light",
    viewport: { width: options.width ?? 1280, height: 860 },
  });
  await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: running.server.url });
  const page = await context.newPage();
  await page.goto(running.server.url + scoped(path));
  await page.getByRole("button", { name: ACCOUNT_BUTTON }).waitFor();
  return { context, page };
}

const row = (page: Page, title: string) => page.getByRole("link", { name: title, exact: true });

async function payload(): Promise<{ sessions: { id: string; favorite: boolean }[] }> {
  const r = await fetch(`${running.server.url}${scoped("/api/sessions")}`);
  return (await r.json()) as { sessions: { id: string; favorite: boolean }[] };
}

// A browser context whose pages note when the first row of the list appeared
// (`window.listShownAt`, on the page's own clock).
async function contextNotingListShown() {
  const context = await running.browser.newContext();
  await context.addInitScript(() => {
    const seen = new MutationObserver(() => {
      if (document.querySelector(".row-main")) {
        (window as unknown as { listShownAt: number }).listShownAt = performance.now();
        seen.disconnect();
      }
    });
    seen.observe(document, { subtree: true, childList: true });
  });
  return context;
}

describe("main window", () => {
  it("serves the page with its title, language and policy", async () => {
    const { context, page } = await open();
    assert.equal(await page.title(), "Velquin");
    assert.equal(await page.locator("html").getAttribute("lang"), "tr");
    assert.match((await page.locator('meta[http-equiv="Content-Security-Policy"]').getAttribute("content")) ?? "", /object-src 'none'/);
    assert.equal(await page.evaluate(() => window.name), "quillow");
    // Without a scope the page follows Claude Desktop's account.
    await page.goto(running.server.url + "/");
    await page.getByRole("button", { name: "Claude Desktop’s account" }).waitFor();
    await context.close();
  });

  it("asks for the list once before showing it, in the first scope and with none", async () => {
    const context = await contextNotingListShown();
    const page = await context.newPage();
    const askedBeforeList = () =>
      page.evaluate(() =>
        performance
          .getEntriesByType("resource")
          .filter((e) => new URL(e.name).pathname === "/api/sessions")
          .filter((e) => e.startTime < (window as unknown as { listShownAt: number }).listShownAt)
          .map((e) => new URL(e.name).search),
      );
    for (const [path, search] of [
      [scoped("/"), "?scope=" + encodeURIComponent(SCOPE)],
      ["/", ""],
    ]) {
      await page.goto(running.server.url + path);
      await page.waitForFunction(() => "listShownAt" in window);
      assert.deepEqual(await askedBeforeList(), [search], path);
    }
    await context.close();
  });

  it("asks for the layouts with the list, seeding a new scope's default, from the legacy workspace when this browser has one", async () => {
    const tab = { id: `/sessions/${FIX.parser}`, data: { href: `/sessions/${FIX.parser}` } };
    const legacy = { state: { layouts: { [SCOPE]: { model: { version: 1, root: { type: "tabset", id: "main", tabs: [tab] } } } } } };
    for (const { name, stored, shows } of [
      { name: "no legacy workspace", stored: null, shows: ".workspace-empty" },
      { name: "a legacy workspace", stored: legacy, shows: `[data-tab-path="/sessions/${FIX.parser}"]` },
    ]) {
      // A server of its own: the scope has no layouts yet.
      const fresh = await startServer();
      const context = await running.browser.newContext();
      try {
        if (stored !== null)
          await context.addInitScript((value) => {
            if (sessionStorage.getItem("seeded") === null) localStorage.setItem("quillow.workspace", value);
            sessionStorage.setItem("seeded", "1");
          }, JSON.stringify(stored));
        const page = await context.newPage();
        await page.goto(fresh.url + scoped("/"));
        await page.locator(".workspace").locator(shows).waitFor({ state: "attached" });
        const asked = await page.evaluate(() =>
          performance
            .getEntriesByType("resource")
            .map((e) => ({ path: new URL(e.name).pathname, start: e.startTime, end: (e as PerformanceResourceTiming).responseEnd })),
        );
        const layouts = asked.filter((e) => e.path === "/api/layouts");
        const sessions = asked.filter((e) => e.path === "/api/sessions");
        const seeds = asked.filter((e) => e.path === "/api/layouts/default");
        // A slow server may see the layouts, or the seed, asked for again once
        // the list is in; what matters here is that the first ask does not
        // wait for the list.
        assert.ok(seeds.length >= 1, name);
        assert.ok(layouts[0]!.start < sessions[0]!.end, `${name}: the layouts asked for before the list arrived`);
        assert.equal(await page.evaluate(() => localStorage.getItem("quillow.workspace")), null, name);
      } finally {
        await context.close();
        await fresh.stop();
      }
    }
  });

  it("loads the panes and the palette after the list has shown, before either is opened", async () => {
    // A server of its own: the session opened here stays in the scope's saved
    // layout, and a main window at "/" would open at it in the tests after.
    const fresh = await startServer();
    const context = await contextNotingListShown();
    try {
      const page = await context.newPage();
      await page.goto(fresh.url + scoped("/"));
      await page.waitForFunction(() => "listShownAt" in window);
      // Each part's chunk by name, with when it was asked for.
      const chunks = () =>
        page.evaluate(() =>
          performance
            .getEntriesByType("resource")
            .map((e) => ({ file: new URL(e.name).pathname.split("/").pop() ?? "", at: e.startTime }))
            .filter((e) => e.file.endsWith(".js")),
        );
      const parts = ["SessionPane", "ArtifactPane", "Palette"];
      await page.waitForFunction(
        (names) => names.every((n) => performance.getEntriesByType("resource").some((e) => e.name.includes(`/${n}-`))),
        parts,
      );
      const listShownAt = await page.evaluate(() => (window as unknown as { listShownAt: number }).listShownAt);
      const loaded = await chunks();
      for (const part of parts) {
        const entry = loaded.find((e) => e.file.startsWith(`${part}-`));
        assert.ok(entry && entry.at >= listShownAt, `${part} asked for after the list showed`);
      }

      // Opening a session and the palette then fetches no code.
      const before = loaded.length;
      await row(page, "Fix the parser").click();
      await page.getByRole("heading", { name: "Fix the parser" }).waitFor();
      await page.keyboard.press("Control+k");
      await page.getByRole("dialog", { name: "Search" }).getByRole("combobox").waitFor();
      assert.deepEqual((await chunks()).slice(before), []);
    } finally {
      await context.close();
      await fresh.stop();
    }
  });

  it("says so in its place when a pane's code cannot be fetched, and fetches it again on asking", async () => {
    // A server of its own: the session opened here stays in the scope's saved layout.
    const fresh = await startServer();
    const context = await running.browser.newContext();
    try {
      // The refusal covers the addresses the page asks for again after a
      // failure too: a browser may keep a failed module as failed for the
      // page's life (Debian 12's own Chromium 150 does), so the page asks for
      // the file under a fresh address each time it tries again.
      let refuse = true;
      const fetchedAfter: string[] = [];
      await context.route(/\/(SessionPane|Palette)-[^/?]*\.js(\?.*)?$/, (route) => {
        if (refuse) return route.abort();
        const address = new URL(route.request().url());
        fetchedAfter.push(address.pathname + address.search);
        return route.continue();
      });
      const page = await context.newPage();
      await page.goto(fresh.url + scoped("/"));
      await row(page, "Fix the parser").click();
      const failed = page.getByRole("alert").filter({ hasText: "This part could not be loaded." });
      await failed.waitFor();
      // The rest of the page goes on.
      await row(page, "Fix the parser").waitFor();
      // The palette's failure shows where the palette opens, and goes with it.
      const search = page.getByRole("dialog", { name: "Search" });
      await page.keyboard.press("Control+k");
      await search.getByRole("alert").filter({ hasText: "This part could not be loaded." }).waitFor();
      await page.keyboard.press("Escape");
      await search.waitFor({ state: "detached" });
      assert.equal(await failed.count(), 1);
      refuse = false;
      await failed.getByRole("button", { name: "Try again" }).click();
      await page.getByRole("heading", { name: "Fix the parser" }).waitFor();
      assert.equal(await failed.count(), 0);
      assert.ok(
        fetchedAfter.some((address) => /\/SessionPane-[^/?]*\.js\?try=\d+$/.test(address)),
        `the pane's file asked for under a fresh address: ${fetchedAfter.join(", ")}`,
      );
      await page.keyboard.press("Control+k");
      await search.getByRole("button", { name: "Try again" }).click();
      await search.getByRole("combobox").waitFor();
    } finally {
      await context.close();
      await fresh.stop();
    }
  });

  it("shows the lists with their counts and status", async () => {
    const { context, page } = await open();
    await row(page, "Fix the parser").waitFor();
    const needsYou = page.getByRole("tab", { name: /^Needs you/ });
    assert.equal((await needsYou.textContent())?.trim(), "Needs you1");
    assert.equal((await page.getByRole("tab", { name: "All sessions" }).getAttribute("aria-selected")), "true");
    assert.match((await page.locator(".list-status").textContent()) ?? "", /^2 sessions · live$/);
    // A forked session hangs under its parent, which starts collapsed.
    assert.equal(await row(page, "Mine ✓").count(), 0);
    // The archived child is hidden until archived sessions are shown.
    assert.equal(await row(page, "Scratch idea").count(), 0);

    await needsYou.click();
    await page.waitForURL(/tab=needs-you/);
    await page.getByRole("heading", { name: "Needs you" }).waitFor();
    await row(page, "Mine ✓").waitFor();
    await page.getByRole("tab", { name: "Artifacts" }).click();
    await page.getByRole("heading", { name: "Artifacts" }).waitFor();
    await page.getByRole("link", { name: "Parser notes" }).waitFor();
    await context.close();
  });

  it("searches the list with Turkish lower-casing, and clears it with Escape", async () => {
    const { context, page } = await open();
    await row(page, "Fix the parser").waitFor();
    await page.keyboard.press("/");
    const search = page.getByRole("searchbox", { name: "Search the list" });
    assert.equal(await search.evaluate((el) => el === document.activeElement), true);
    await search.fill("MİNE");
    // The match shows inside its parent, expanded while filtering.
    await row(page, "Mine ✓").waitFor();
    assert.match((await page.locator(".list-status").textContent()) ?? "", /^2 sessions/);
    await search.fill("zzq");
    await page.getByText("No matching sessions.").waitFor();
    await page.getByRole("button", { name: "Search everywhere for “zzq”" }).waitFor();
    await page.keyboard.press("Escape");
    assert.equal(await search.inputValue(), "");
    await row(page, "Fix the parser").waitFor();
    await context.close();
  });

  it("shows archived sessions from the display options", async () => {
    const { context, page } = await open();
    await row(page, "Fix the parser").waitFor();
    const options = page.getByRole("button", { name: "Display options" });
    assert.equal(await options.getAttribute("aria-pressed"), "false");
    await options.click();
    await page.getByRole("menuitemcheckbox", { name: "Show archived" }).click();
    assert.equal(await options.getAttribute("aria-pressed"), "true");
    // The archived session hangs under its parent, which starts collapsed.
    await page.getByRole("button", { name: "Expand" }).first().click();
    await row(page, "Scratch idea").waitFor();
    await options.click();
    await page.getByRole("menuitemradio", { name: "Title: A–Z" }).click();
    await context.close();
  });

  it("sets a favorite from the row's menu and keeps it on the server", async () => {
    const { context, page } = await open();
    await row(page, "Fix the parser").click({ button: "right" });
    await page.getByRole("menuitem", { name: "Add to favorites" }).click();
    await page.getByRole("region", { name: "Favorites" }).waitFor();
    await until(async () => (await payload()).sessions.find((s) => s.id === FIX.parser)?.favorite, "the favorite on the server");
    await row(page, "Fix the parser").first().click({ button: "right" });
    await page.getByRole("menuitem", { name: "Copy ID" }).click();
    await page.getByText("ID copied").waitFor();
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), FIX.parser);
    await context.close();
  });

  it("switches Claude Code's hooks on from the account menu", async () => {
    const settings = join(running.server.folders.claudeCode, "settings.json");
    const { context, page } = await open("/?tab=running");
    await page.getByRole("heading", { name: "See which sessions are running or waiting for you" }).waitFor();
    await page.getByRole("button", { name: ACCOUNT_BUTTON }).click();
    const hooks = page.getByRole("menuitemcheckbox", { name: /Claude Code hooks/ });
    assert.equal(await hooks.getAttribute("aria-checked"), "false");
    await hooks.click();
    await page.getByText("Claude Code hooks are on").waitFor();
    await until(() => existsSync(settings) && readFileSync(settings, "utf8").includes("hooks"), "settings.json with hooks");
    await page.getByRole("heading", { name: "See which sessions are running or waiting for you" }).waitFor({ state: "detached" });
    await page.getByRole("button", { name: ACCOUNT_BUTTON }).click();
    await page.getByRole("menuitemcheckbox", { name: /Claude Code hooks/, checked: true }).click();
    await page.getByText("Claude Code hooks are off").waitFor();
    await context.close();
  });

  it("hides the hooks notice for good with Not now", async () => {
    const { context, page } = await open("/?tab=needs-you");
    await page.getByRole("button", { name: "Not now" }).click();
    await page.getByText("Turn them on any time from the account menu at the top of the sidebar.").waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem("quillow:hooks-notice-dismissed")), "true");
    await page.reload();
    await row(page, "Mine ✓").first().waitFor();
    assert.equal(await page.getByRole("button", { name: "Not now" }).count(), 0);
    await context.close();
  });

  it("opens the popup windows under their names", async () => {
    const { context, page } = await open();
    const [popup] = await Promise.all([context.waitForEvent("page"), page.getByRole("button", { name: "Comments" }).click()]);
    await popup.waitForLoadState();
    assert.equal(new URL(popup.url()).pathname, "/comments");
    assert.equal(await popup.evaluate(() => window.name), "quillow-comments");
    await context.close();
  });

  it("shows a change made through the API without reloading", async () => {
    const { context, page } = await open("/?tab=needs-you");
    const webRow = page.locator(".row", { has: row(page, "Mine ✓") }).first();
    await webRow.waitFor();
    assert.equal(await webRow.getByRole("img", { name: "Favorite" }).count(), 0);
    const r = await fetch(`${running.server.url}${scoped(`/api/favorites/${FIX.web}`)}`, { method: "PUT" });
    assert.ok(r.ok);
    await webRow.getByRole("img", { name: "Favorite" }).waitFor();
    await fetch(`${running.server.url}${scoped(`/api/favorites/${FIX.web}`)}`, { method: "DELETE" });
    await context.close();
  });

  it("marks a session seen once its pane has been shown in a focused window", async () => {
    const { context, page } = await open(`/sessions/${FIX.web}`);
    await page.getByRole("heading", { name: "Mine ✓" }).waitFor();
    await page.bringToFront();
    const seenAt = await until(async () => {
      const p = (await payload()) as unknown as { sessions: { id: string; seenAt?: string | null }[] };
      return p.sessions.find((s) => s.id === FIX.web)?.seenAt ?? undefined;
    }, "seenAt of the shown session");
    assert.match(seenAt, /^\d{4}-\d\d-\d\dT/);
    await context.close();
  });

  it("offers the installed update once through the desktop bridge", async () => {
    const context = await running.browser.newContext();
    await context.addInitScript(() => {
      const calls: unknown[][] = [];
      const handlers = new Map<string, (payload: unknown) => void>();
      (window as unknown as { __calls: unknown[][]; __deliver: (n: string, p: unknown) => void }).__calls = calls;
      (window as unknown as { __deliver: (n: string, p: unknown) => void }).__deliver = (n, p) => handlers.get(n)?.(p);
      (window as unknown as { __VELQUIN_DESKTOP__: unknown }).__VELQUIN_DESKTOP__ = {
        listen: async (event: string, handler: (payload: unknown) => void) => {
          calls.push(["listen", event]);
          handlers.set(event, handler);
          return () => handlers.delete(event);
        },
        emit: async (event: string) => void calls.push(["emit", event]),
        invoke: async (command: string) => void calls.push(["invoke", command]),
        windows: { labels: async () => ["main"], unminimize: async () => {}, show: async () => {}, focus: async () => {} },
      };
    });
    const page = await context.newPage();
    await page.goto(running.server.url + scoped("/"));
    await page.getByRole("button", { name: ACCOUNT_BUTTON }).waitFor();
    await page.waitForFunction(() => (window as unknown as { __calls: unknown[][] }).__calls.length >= 2);
    assert.deepEqual(await page.evaluate(() => (window as unknown as { __calls: unknown[][] }).__calls), [
      ["listen", "update-installed"],
      ["emit", "update-offer-wanted"],
    ]);
    await page.evaluate(() => {
      const w = window as unknown as { __deliver: (n: string, p: unknown) => void };
      w.__deliver("update-installed", "0.6.1");
      w.__deliver("update-installed", "0.6.2");
    });
    await page.getByText("Velquin 0.6.2 is installed").waitFor();
    assert.equal(await page.getByText(/Velquin 0\.6\.\d is installed/).count(), 1);
    await page.getByText("Restart to use it. Closing the window applies it too.").waitFor();
    await page.getByRole("button", { name: "Restart" }).click();
    await page.waitForFunction(() => (window as unknown as { __calls: unknown[][] }).__calls.length >= 3);
    assert.deepEqual(await page.evaluate(() => (window as unknown as { __calls: unknown[][] }).__calls[2]), ["invoke", "restart_to_update"]);
    await context.close();
  });

  it("says when an address names nothing", async () => {
    const { context, page } = await (async () => {
      const c = await running.browser.newContext();
      const p = await c.newPage();
      await p.goto(running.server.url + "/nothing/here");
      return { context: c, page: p };
    })();
    await page.getByRole("heading", { name: "Nothing is at this address" }).waitFor();
    await page.getByText("The link may be old or wrong.").waitFor();
    await page.goto(running.server.url + "/sessions/local_00000000-0000-4000-8000-000000000000");
    await page.getByText("This session is no longer listed.").waitFor();
    await context.close();
  });

  it("takes screenshots of the main window", async () => {
    const dir = process.env.VELQUIN_SCREENSHOTS;
    if (!dir) return;
    mkdirSync(dir, { recursive: true });
    for (const scheme of ["light", "dark"] as const) {
      for (const width of [420, 1280]) {
        const { context, page } = await open(`/sessions/${FIX.parser}`, { colorScheme: scheme, width });
        await row(page, "Fix the parser").first().waitFor();
        await page.screenshot({ path: join(dir, `main-${scheme}-${width}.png`) });
        await context.close();
      }
    }
  });
});
