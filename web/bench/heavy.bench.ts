// Browser benchmark of the main window in a heavy user's world, against the
// real server: 2,000 sessions in the busiest scope (223 archived, 354
// children, 150 unread, 300 with an artifact), 1,000 comments, 200
// favorites, 40 boards, 30 layouts of 8 to 28 tabs, 50 sessions running or
// waiting. The Claude Desktop folder is desktop-fixture's; the rest is made
// through the server's own routes and hook endpoint, as the user's Claude
// Code and clicks make it. Prints the figures; it asserts nothing and is
// never part of the tests.
//
//   VELQUIN_SERVER_BIN=build/release/server/velquin-server \
//   VELQUIN_DESKTOP_FIXTURE_BIN=build/release/tools/desktop-fixture/desktop-fixture npm run bench:heavy
//
// VELQUIN_BENCH_IDLE_S sets the idle measurement's length (60 s by default).
import { spawnSync } from "node:child_process";
import type { CDPSession, Page } from "playwright-core";
import { FIX, FIXTURE_BIN, launchBrowser, startServer, until, type Server } from "../test/e2e/harness.js";

const SESSIONS = 2000;
const ARCHIVED = 223;
const CHILDREN = 354;
const UNREAD = 150;
const ARTIFACTS = 300;
const COMMENTS = 1000;
const FAVORITES = 200;
const BOARDS = 40;
const LAYOUTS = 30;
const RUNNING = 35;
const WAITING = 15;
const IDLE_S = Number(process.env.VELQUIN_BENCH_IDLE_S ?? 60);
// VELQUIN_BENCH_ONLY_IDLE=1 stops after the idle figure.
const ONLY_IDLE = process.env.VELQUIN_BENCH_ONLY_IDLE === "1";

const SCOPE = `${FIX.account}/${FIX.org1}`;
class Stop extends Error {}
const hex8 = (n: number) => n.toString(16).padStart(8, "0");
// desktop-fixture's ids of its added sessions.
const sessionId = (i: number) => `local_${hex8(i)}-0000-4000-8000-0000000000a1`;
const cliId = (i: number) => `${hex8(i)}-cccc-4000-8000-0000000000a1`;

async function call(server: Server, method: string, path: string, body?: unknown): Promise<unknown> {
  const r = await fetch(`${server.url}${path}${path.includes("?") ? "&" : "?"}scope=${encodeURIComponent(SCOPE)}`, {
    method,
    headers: body === undefined ? {} : { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (!r.ok) throw new Error(`${method} ${path}: ${r.status} ${await r.text()}`);
  const text = await r.text();
  return text ? JSON.parse(text) : undefined;
}

async function hook(server: Server, cli: string, event: string) {
  const r = await fetch(`${server.url}/api/hook`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ session_id: cli, hook_event_name: event, prompt: "Carry on" }),
  });
  if (r.status !== 204) throw new Error(`hook: ${r.status}`);
}

/** Runs `count` calls, `width` at a time. */
async function each(count: number, width: number, f: (i: number) => Promise<unknown>) {
  let next = 0;
  await Promise.all(Array.from({ length: width }, async () => {
    while (next < count) await f(next++);
  }));
}

async function makeWorld(server: Server) {
  await each(FAVORITES, 8, (k) => call(server, "PUT", `/api/favorites/${encodeURIComponent(sessionId(k * 10 + 3))}`));
  await each(COMMENTS, 8, (k) =>
    call(server, "POST", "/api/comments", { target: { kind: "session", id: sessionId((k * 7) % SESSIONS) }, body: `Comment ${k}: check the ledger totals again` }));
  await each(BOARDS, 4, (k) => call(server, "POST", "/api/boards", { name: `Board ${k}` }));
  for (let k = 0; k < LAYOUTS; k++) {
    const tabs = Array.from({ length: 8 + (k * 7) % 21 }, (_, t) => {
      const href = `/sessions/${sessionId((k * 31 + t * 13) % SESSIONS)}`;
      return { id: href, data: { href } };
    });
    const model = { version: 1, root: { type: "tabset", id: "main", tabs, selectedId: tabs[0]!.id } };
    await call(server, "POST", "/api/layouts", { name: `Layout ${k}`, model });
  }
  // The newest sessions are the ones at work.
  for (let i = 0; i < RUNNING + WAITING; i++) await hook(server, cliId(i), i < RUNNING ? "UserPromptSubmit" : "Notification");
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;
const fmt = (xs: number[]) => `median ${median(xs).toFixed(0)} ms, max ${Math.max(...xs).toFixed(0)} ms (${xs.map((x) => x.toFixed(0)).join(", ")})`;

/** The page's main-thread figures over `seconds`: busy time as a share of
 * them, and what it went to. */
async function idleFigures(cdp: CDPSession, seconds: number): Promise<{ share: number; detail: string }> {
  const read = async () => {
    const { metrics } = (await cdp.send("Performance.getMetrics")) as { metrics: { name: string; value: number }[] };
    return new Map(metrics.map((m) => [m.name, m.value]));
  };
  const start = await read();
  await new Promise((r) => setTimeout(r, seconds * 1000));
  const end = await read();
  const d = (name: string) => end.get(name)! - start.get(name)!;
  return {
    share: d("TaskDuration") / seconds,
    detail: `script ${(d("ScriptDuration") * 1000).toFixed(0)} ms, style ${(d("RecalcStyleDuration") * 1000).toFixed(0)} ms in ${d("RecalcStyleCount")} recalculations, layout ${(d("LayoutDuration") * 1000).toFixed(0)} ms in ${d("LayoutCount")}`,
  };
}

/** Notes the longest task from now on in `window.__longest`. */
async function instrument(page: Page) {
  await page.evaluate(() => {
    const w = window as unknown as { __longest: number };
    w.__longest = 0;
    new PerformanceObserver((l) => {
      for (const e of l.getEntries()) w.__longest = Math.max(w.__longest, e.duration);
    }).observe({ type: "longtask", buffered: false });
  });
}

/** From the input event `start` to the paint after what it shows is there:
 * the palette's field focused, or the list other than it was at the event;
 * and the longest task meanwhile. */
async function toPaint(page: Page, start: "keydown" | "click", shows: "palette" | "list", act: () => Promise<void>): Promise<{ ms: number; longest: number }> {
  await page.evaluate(({ start, shows }) => {
    const w = window as unknown as { __longest: number; __took: Promise<number> };
    const list = () => {
      const rows = document.querySelectorAll(".list-body .row");
      const groups = Array.from(document.querySelectorAll(".list-body .group-name")).map((g) => g.textContent).join("|");
      return `${rows.length}:${rows[0]?.textContent ?? ""}:${groups}`;
    };
    w.__longest = 0;
    w.__took = new Promise<number>((done) => {
      window.addEventListener(start, (e) => {
        const t0 = e.timeStamp;
        const before = list();
        const ready = () => (shows === "palette" ? document.activeElement?.closest(".palette") != null : list() !== before);
        const check = () => {
          if (ready()) requestAnimationFrame(() => setTimeout(() => done(performance.now() - t0), 0));
          else requestAnimationFrame(check);
        };
        check();
      }, { capture: true, once: true });
    });
  }, { start, shows });
  await act();
  const ms = await page.evaluate(() => (window as unknown as { __took: Promise<number> }).__took);
  await new Promise((r) => setTimeout(r, 300));
  const longest = await page.evaluate(() => (window as unknown as { __longest: number }).__longest);
  return { ms, longest };
}

const server = await startServer((f) => {
  const made = spawnSync(FIXTURE_BIN, [f.claude, "--sessions", String(SESSIONS), "--archived", String(ARCHIVED), "--children", String(CHILDREN),
    "--unread", String(UNREAD), "--artifacts", String(ARTIFACTS)], { encoding: "utf8" });
  if (made.status !== 0) throw new Error(`desktop-fixture failed: ${made.stderr}`);
}, true);
const browser = await launchBrowser();
try {
  await makeWorld(server);
  const context = await browser.newContext({ viewport: { width: 1280, height: 860 } });
  const page = await context.newPage();
  await page.goto(`${server.url}/sessions/${sessionId(0)}?scope=${encodeURIComponent(SCOPE)}`);
  await until(async () => (await page.locator(".row").count()) > 500, "the list", 60_000);
  const rows = await page.locator(".row").count();
  await instrument(page);
  const cdp = await context.newCDPSession(page);
  await cdp.send("Performance.enable");

  // Idle: running sessions in the list and in the open pane, nothing changing.
  await new Promise((r) => setTimeout(r, 5000));
  const spinners = await page.getByRole("img", { name: "Running" }).count();
  console.log(`world: ${SESSIONS} sessions (${rows} rows shown), ${COMMENTS} comments, ${FAVORITES} favorites, ${BOARDS} boards, ${LAYOUTS} layouts`);
  const idle = await idleFigures(cdp, IDLE_S);

  console.log(`${spinners} Running icons on screen; main-thread CPU over ${IDLE_S} idle seconds: ${(idle.share * 100).toFixed(1)} % (goal: at most 5 %); ${idle.detail}`);
  if (ONLY_IDLE) throw new Stop();

  // Palette: Ctrl+K to the painted field.
  const palette: { ms: number; longest: number }[] = [];
  for (let run = 0; run < 7; run++) {
    palette.push(await toPaint(page, "keydown", "palette", () => page.keyboard.press("Control+k")));
    await page.keyboard.press("Escape");
    await page.locator(".palette").waitFor({ state: "detached" });
    await new Promise((r) => setTimeout(r, 300));
  }

  // Display options: each choice, to the paint of the list it makes.
  const options: Record<string, { ms: number; longest: number }[]> = {};
  const choices: [string, string, string][] = [
    ["grouping", "menuitemradio", "Folder"], ["grouping", "menuitemradio", "Environment"], ["grouping", "menuitemradio", "Sidebar groups"],
    ["order", "menuitemradio", "Title: A–Z"], ["order", "menuitemradio", "Last activity: oldest first"], ["order", "menuitemradio", "Last activity: newest first"],
    ["archived", "menuitemcheckbox", "Show archived"], ["archived", "menuitemcheckbox", "Show archived"],
    ["time window", "menuitemradio", "Last 30 days"], ["time window", "menuitemradio", "All time"],
  ];
  for (let round = 0; round < 3; round++) {
    for (const [what, role, name] of choices) {
      await page.getByRole("button", { name: "Display options" }).click();
      if (what === "time window") await page.getByRole("menuitem", { name: /Last activity/u }).click();
      const item = page.getByRole(role as "menuitemradio", { name, exact: true });
      await item.waitFor();
      const r = await toPaint(page, "click", "list", () => item.click());
      (options[what] ??= []).push(r);
      await page.keyboard.press("Escape").catch(() => undefined);
      await new Promise((r) => setTimeout(r, 300));
    }
  }

  console.log(`palette open, Ctrl+K to the painted field: ${fmt(palette.map((p) => p.ms))}; longest task ${Math.max(...palette.map((p) => p.longest)).toFixed(0)} ms (goal: at most 100 ms)`);
  for (const [what, rs] of Object.entries(options)) {
    console.log(`display option "${what}" to the painted list: ${fmt(rs.map((r) => r.ms))}; longest task ${Math.max(...rs.map((r) => r.longest)).toFixed(0)} ms (goal: at most 100 ms)`);
  }
} catch (e) {
  if (!(e instanceof Stop)) throw e;
} finally {
  await browser.close();
  await server.stop();
}
