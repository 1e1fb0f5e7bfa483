// Browser benchmark of the session pane against the real server over a
// corpus-gen projects folder whose largest transcript is about 100 MB:
// the newest page after the pane opens, "Load earlier" with the scroll
// kept, and the frame times of scrolling 50 loaded pages. Then, over the
// same folder's one long conversation (11,200 messages, 560 pages), what a
// "Load earlier" costs from the first page to the 250th, and the way to
// "Session start" from the newest page: its time, the longest main-thread
// tasks on the way, and the elements left on the page. Prints the figures;
// it asserts nothing and is never part of the tests.
//
// Each opening starts from an empty layout, so that the click really opens
// the pane (a layout that already holds the session would show it at once
// on load), and counts until the frame that shows the newest page filling
// the view has been painted.
//
//   VELQUIN_SERVER_BIN=build/release/server/velquin-server npm run bench:conversation
import { spawnSync } from "node:child_process";
import { mkdirSync, readFileSync, readdirSync, statSync, writeFileSync } from "node:fs";
import { basename, dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { launchBrowser, startServer, until } from "../test/e2e/harness.js";

// The desktop fixture's first scope, where the long session is added.
const SCOPE = "a1a1a1a1-0000-4000-8000-000000000001/0f0f0f0f-0000-4000-8000-000000000001";
const SESSION = "local_c0c0c0c0-0000-4000-8000-0000000000c1";
const LONG_SESSION = "local_c0c0c0c0-0000-4000-8000-0000000000c4";
const LONG_MESSAGES = 11_200;
const LONG_LOADS = 250;
const repo = resolve(dirname(fileURLToPath(import.meta.url)), "..", "..", "..");

function largest(folder: string): { path: string; size: number } {
  let best = { path: "", size: 0 };
  const walk = (d: string) => {
    for (const e of readdirSync(d, { withFileTypes: true })) {
      const p = join(d, e.name);
      if (e.isDirectory()) walk(p);
      else if (e.name.endsWith(".jsonl")) {
        const size = statSync(p).size;
        if (size > best.size) best = { path: p, size };
      }
    }
  };
  walk(folder);
  return best;
}

const SCOPED = (url: string, path: string) => `${url}${path}${path.includes("?") ? "&" : "?"}scope=${encodeURIComponent(SCOPE)}`;
const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;
const pct = (xs: number[], p: number) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * p))]!;

let file = { path: "", size: 0 };
let long = { path: "", first: "" };
const server = await startServer((f) => {
  // Five times the largest file: corpus-gen gives the largest a fifth.
  const gen = spawnSync("python3", [join(repo, "tools/corpus-gen/gen_corpus.py"), f.projects, "--bytes", "500M", "--seed", "7", "--long-messages", String(LONG_MESSAGES)], { encoding: "utf8" });
  if (gen.status !== 0) throw new Error(gen.stderr);
  file = largest(f.projects);
  const longPath = /^long conversation: (.*) \(/mu.exec(gen.stdout)![1]!;
  // The oldest message: the transcript's first line.
  long = { path: longPath, first: (JSON.parse(readFileSync(longPath, "utf8").slice(0, 100_000).split("\n")[0]!) as { uuid: string }).uuid };
  const scope = join(f.claude, "claude-code-sessions", ...SCOPE.split("/"));
  mkdirSync(scope, { recursive: true });
  writeFileSync(join(scope, `${SESSION}.json`), JSON.stringify({
    sessionId: SESSION, title: "A long session", lastActivityAt: Date.now(), cwd: "/home/u/src/big",
    cliSessionId: basename(file.path, ".jsonl"), isArchived: false,
  }));
  writeFileSync(join(scope, `${LONG_SESSION}.json`), JSON.stringify({
    sessionId: LONG_SESSION, title: "A long conversation", lastActivityAt: Date.now() - 60_000, cwd: "/Users/dev/long-conversation",
    cliSessionId: basename(longPath, ".jsonl"), isArchived: false,
  }));
});
console.log(`transcript: ${(file.size / 1_048_576).toFixed(1)} MB; long conversation: ${(statSync(long.path).size / 1_048_576).toFixed(1)} MB`);

const browser = await launchBrowser();
try {
  // Let the initial read of the whole folder finish first.
  await until(async () => {
    const r = await fetch(`${server.url}/api/sessions?scope=${encodeURIComponent(SCOPE)}`);
    if (!r.ok) return false;
    const p = (await r.json()) as { transcriptReading: { readBytes: number; totalBytes: number } | null };
    return p.transcriptReading === null || p.transcriptReading.readBytes >= p.transcriptReading.totalBytes;
  }, "the initial read", 600_000);

  const newest = ((await (await fetch(`${server.url}/api/sessions/${SESSION}/conversation`)).json()) as { messages: unknown[] }).messages.length;
  const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  const opens: number[] = [];
  const whole: number[] = [];
  for (let i = 0; i < 9; i++) {
    const list = (await (await fetch(SCOPED(server.url, "/api/layouts"))).json()) as { layouts: { id: string }[] };
    for (const l of list.layouts) await fetch(SCOPED(server.url, `/api/layouts/${l.id}`), { method: "DELETE" });
    const made = (await (await fetch(SCOPED(server.url, "/api/layouts"), {
      method: "POST", headers: { "content-type": "application/json" },
      body: JSON.stringify({ name: `Empty ${i}`, model: { version: 1, root: { type: "tabset", id: "main", tabs: [] } } }),
    })).json()) as { id: string };
    await fetch(SCOPED(server.url, `/api/layouts/${made.id}/use`), { method: "POST" });
    await page.goto(SCOPED(server.url, "/"));
    const rowLink = page.getByRole("link", { name: "A long session", exact: true });
    await rowLink.waitFor();
    // The click should not meet the page's own start (the long session list).
    await page.waitForTimeout(500);
    await page.evaluate(() => new Promise((idle) => requestIdleCallback(idle, { timeout: 2000 })));
    // From the click to the painted frame that shows the newest messages
    // filling the view, and to the one that holds the whole newest page.
    const r = await rowLink.evaluate((a: HTMLElement, count: number) => new Promise<{ shown: number; whole: number }>((done) => {
      const t0 = performance.now();
      let shown = 0;
      a.click();
      // A message channel's message comes after the frame has been painted.
      const painted = (then: () => void) => {
        const ch = new MessageChannel();
        ch.port1.onmessage = then;
        ch.port2.postMessage(null);
      };
      const tick = () => {
        const scroller = document.querySelector("[data-session-pane] .conversation-scroll");
        const articles = scroller?.querySelectorAll("article").length ?? 0;
        const filled = scroller !== null && articles > 0 && (scroller.scrollHeight > scroller.clientHeight || articles >= count);
        if (filled && shown === 0) painted(() => (shown = performance.now() - t0));
        if (articles >= count) painted(() => done({ shown, whole: performance.now() - t0 }));
        else requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    }), newest);
    // The first two warm the page's code and the server's reading.
    if (i >= 2) {
      opens.push(r.shown);
      whole.push(r.whole);
    }
  }
  console.log(`newest page shown after the pane opens: median ${median(opens).toFixed(0)} ms, max ${Math.max(...opens).toFixed(0)} ms over ${opens.length} (target ≤ 150 ms); the whole page of ${newest} drawn: median ${median(whole).toFixed(0)} ms`);

  const earlier: number[] = [];
  const drift: number[] = [];
  for (let i = 0; i < 49; i++) {
    const r = await page.evaluate(() => new Promise<{ ms: number; drift: number } | null>((done) => {
      const button = Array.from(document.querySelectorAll("button")).find((b) => b.textContent === "Load earlier");
      if (!button) return done(null);
      const scroller = document.querySelector(".conversation-scroll")!;
      scroller.scrollTop = 0;
      const first = scroller.querySelector("article")!;
      const id = first.getAttribute("data-message-id");
      const top = first.getBoundingClientRect().top;
      const t0 = performance.now();
      button.click();
      const tick = () => {
        if (scroller.querySelector("article")!.getAttribute("data-message-id") !== id) {
          const again = scroller.querySelector(`[data-message-id="${CSS.escape(id!)}"]`)!;
          done({ ms: performance.now() - t0, drift: Math.abs(again.getBoundingClientRect().top - top) });
        } else requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    }));
    if (r === null) break;
    earlier.push(r.ms);
    drift.push(r.drift);
  }
  console.log(`"Load earlier" to the next page shown: median ${median(earlier).toFixed(0)} ms, p95 ${pct(earlier, 0.95).toFixed(0)} ms over ${earlier.length} pages; scroll drift max ${Math.max(...drift).toFixed(1)} px (target ≤ 200 ms, kept)`);

  // The jump to the newest message is drawn before the clock starts.
  await page.evaluate(() => new Promise((drawn) => {
    const scroller = document.querySelector(".conversation-scroll")!;
    scroller.scrollTop = scroller.scrollHeight;
    requestAnimationFrame(() => requestAnimationFrame(drawn));
  }));
  await page.waitForTimeout(500);
  // Each frame scrolls 40 px up from the newest message for 4 s. Two
  // figures: the frame's own time (the argument of requestAnimationFrame,
  // the time of the display frame it belongs to), whose gaps show the frames
  // that were late or dropped; and, as before, the gaps between the moments
  // the callbacks ran, which also count a callback that started a little
  // late inside a frame that was still shown on time.
  const frames = await page.evaluate(() => new Promise<{ frames: number[]; callbacks: number[]; articles: number }>((done) => {
    const scroller = document.querySelector(".conversation-scroll")!;
    const stamps: number[] = [];
    const starts: number[] = [];
    const end = performance.now() + 4000;
    const step = (stamp: number) => {
      const now = performance.now();
      stamps.push(stamp);
      starts.push(now);
      scroller.scrollTop -= 40;
      if (now < end && scroller.scrollTop > 0) requestAnimationFrame(step);
      else {
        const gaps = (xs: number[]) => xs.slice(1).map((x, i) => x - xs[i]!);
        done({ frames: gaps(stamps), callbacks: gaps(starts), articles: scroller.querySelectorAll("article").length });
      }
    };
    requestAnimationFrame(step);
  }));
  const frame = 1000 / 60;
  const dropped = frames.frames.reduce((n, g) => n + Math.max(0, Math.round(g / frame) - 1), 0);
  const late = frames.frames.filter((x) => x > 1000 / 55).length;
  const slow = frames.callbacks.filter((x) => x > 1000 / 55).length;
  console.log(`scrolling ${earlier.length + 1} loaded pages (${frames.articles} messages), ${frames.frames.length} frames (target 60 fps):`);
  console.log(`  frame times: median ${median(frames.frames).toFixed(1)} ms, p95 ${pct(frames.frames, 0.95).toFixed(1)} ms, ${(100 * late / frames.frames.length).toFixed(1)} % over 18 ms, ${dropped} frames dropped (${(100 * dropped / (frames.frames.length + dropped)).toFixed(1)} %)`);
  console.log(`  between callbacks: median ${median(frames.callbacks).toFixed(1)} ms, p95 ${pct(frames.callbacks, 0.95).toFixed(1)} ms, ${(100 * slow / frames.callbacks.length).toFixed(1)} % over 18 ms`);

  // The long conversation. Each "Load earlier" is timed from the click to
  // the painted frame that shows the earlier page, its first message's
  // place checked against where it was.
  const longPane = `[data-session-pane="${LONG_SESSION}"]`;
  const longPage = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  await longPage.goto(SCOPED(server.url, `/sessions/${LONG_SESSION}`));
  await longPage.locator(`${longPane} .load-earlier button`).waitFor();
  const loads: number[] = [];
  const loadDrift: number[] = [];
  for (let i = 0; i < LONG_LOADS; i++) {
    const r = await longPage.evaluate((pane) => new Promise<{ ms: number; drift: number } | null>((done) => {
      const button = document.querySelector<HTMLButtonElement>(`${pane} .load-earlier button`);
      if (!button) return done(null);
      const scroller = document.querySelector(`${pane} .conversation-scroll`)!;
      scroller.scrollTop = 0;
      const first = scroller.querySelector("article")!;
      const id = first.getAttribute("data-message-id");
      const top = first.getBoundingClientRect().top;
      const t0 = performance.now();
      button.click();
      const tick = () => {
        if (scroller.querySelector("article")!.getAttribute("data-message-id") !== id) {
          const again = scroller.querySelector(`[data-message-id="${CSS.escape(id!)}"]`)!;
          const drift = Math.abs(again.getBoundingClientRect().top - top);
          const ch = new MessageChannel();
          ch.port1.onmessage = () => done({ ms: performance.now() - t0, drift });
          ch.port2.postMessage(null);
        } else requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    }), longPane);
    if (r === null) break;
    loads.push(r.ms);
    loadDrift.push(r.drift);
  }
  const around = (from: number, to: number) => median(loads.slice(from - 1, to));
  const loadedNodes = await longPage.evaluate((pane) => ({
    nodes: document.getElementsByTagName("*").length,
    drawn: document.querySelectorAll(`${pane} article`).length,
  }), longPane);
  console.log(`"Load earlier" on the long conversation, ${loads.length} pages: median ${around(1, 5).toFixed(0)} ms at pages 1-5, ${around(96, 105).toFixed(0)} ms near 100, ${around(LONG_LOADS - 4, LONG_LOADS).toFixed(0)} ms near ${LONG_LOADS}, max ${Math.max(...loads).toFixed(0)} ms (target: at 250 as at 1, ≤ 300 ms); scroll drift max ${Math.max(...loadDrift).toFixed(1)} px, exact in ${loadDrift.filter((d) => d < 0.5).length} of ${loadDrift.length}; ${loadedNodes.drawn} messages drawn, ${loadedNodes.nodes} elements on the page`);
  await longPage.close();

  // "Session start" from a pane that shows the newest page, to the painted
  // frame that shows the conversation's first message at the top.
  const startPage = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  await startPage.goto(SCOPED(server.url, `/sessions/${LONG_SESSION}`));
  await startPage.locator(`${longPane} .load-earlier button`).waitFor();
  await startPage.waitForTimeout(1000);
  await startPage.evaluate(() => {
    const w = window as unknown as { longTasks: number[] };
    w.longTasks = [];
    new PerformanceObserver((l) => w.longTasks.push(...l.getEntries().map((e) => e.duration))).observe({ type: "longtask" });
  });
  await startPage.locator(`${longPane} .chapter-trigger`).hover();
  const item = startPage.getByRole("menuitem", { name: "Session start" });
  await item.waitFor();
  const reached = startPage.evaluate(({ pane, first }) => new Promise<number>((done) => {
    const t0 = performance.now();
    const tick = () => {
      const scroller = document.querySelector(`${pane} .conversation-scroll`);
      const el = scroller?.querySelector(`[data-message-id="${CSS.escape(first)}"]`);
      if (scroller && el && el.getBoundingClientRect().top >= scroller.getBoundingClientRect().top && el.getBoundingClientRect().top < scroller.getBoundingClientRect().top + 200) {
        const ch = new MessageChannel();
        ch.port1.onmessage = () => done(performance.now() - t0);
        ch.port2.postMessage(null);
      } else requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  }), { pane: longPane, first: long.first });
  await item.click();
  const startMs = await reached;
  await startPage.waitForTimeout(1000);
  const start = await startPage.evaluate((pane) => ({
    tasks: (window as unknown as { longTasks: number[] }).longTasks,
    nodes: document.getElementsByTagName("*").length,
    drawn: document.querySelectorAll(`${pane} article`).length,
  }), longPane);
  const blocked = start.tasks.reduce((a, b) => a + b, 0);
  console.log(`"Session start" on ${LONG_MESSAGES} messages: ${(startMs / 1000).toFixed(1)} s (target ≤ 10 s); longest main-thread task ${Math.max(0, ...start.tasks).toFixed(0)} ms, ${start.tasks.filter((t) => t > 200).length} over 200 ms (target 0), ${start.tasks.length} over 50 ms blocking ${(blocked / 1000).toFixed(1)} s; ${start.drawn} messages drawn, ${start.nodes} elements on the page`);
  await startPage.close();
} finally {
  await browser.close();
  await server.stop();
}
