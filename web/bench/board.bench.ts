// Browser benchmark of the boards against the real server: how long the
// boards window takes to draw the previews of 20 drawn boards once their list
// shows; then, on a board of 2,000 elements, frame times while the user keeps
// drawing and the debounced saves run, and how long another page's save of
// the whole board takes to be merged into the open one; and, on a board of
// 400 freehand strokes, what writing the kept copy of the unsaved work costs
// per change. Prints the figures; it asserts nothing and is never a test.
//
// A save starts a second after the last change. The editor's own work on
// pressing the pointer down on a large board takes longer than a frame with
// or without a save, so a save that runs as the next stroke starts shares its
// frames with that work. Three rows of strokes are drawn: with pauses shorter
// than the save delay (no save runs between strokes: the editor's own cost
// around each stroke's start), just longer (a save runs as each stroke
// starts), and long enough for each save to run before the next stroke (the
// frames missed then are the save's own).
//
//   VELQUIN_SERVER_BIN=build/release/server/velquin-server npm run bench:board
import { randomUUID } from "node:crypto";
import type { Browser, Page } from "playwright-core";
import { FIX, launchBrowser, startServer, until, type Server } from "../test/e2e/harness.js";
import { freehandStrokes } from "../test/e2e/board-harness.js";
import { api as call, scoped } from "../test/e2e/windows-harness.js";

const ELEMENTS = 2_000;
const STROKES = 10;
const MERGES = 5;

type Element = Record<string, unknown> & { id: string; version: number; x: number };

/** A board of shapes, texts and arrows on a grid, as the editor saves them. */
function element(i: number): Element {
  const kind = ["rectangle", "ellipse", "diamond", "text", "arrow"][i % 5]!;
  const base: Element = {
    id: `bench-${i}`, type: kind, x: (i % 50) * 150, y: Math.floor(i / 50) * 120, width: 120, height: 80, angle: 0,
    strokeColor: "#1e1e1e", backgroundColor: i % 3 === 0 ? "#a5d8ff" : "transparent", fillStyle: "solid", strokeWidth: 2,
    strokeStyle: "solid", roughness: 1, opacity: 100, groupIds: [], frameId: null, roundness: kind === "rectangle" ? { type: 3 } : null,
    seed: i + 1, version: 1, versionNonce: i * 7919 + 1, isDeleted: false, boundElements: null, updated: Date.now(), link: null, locked: false,
  };
  if (kind === "text") {
    const text = `Note ${i}`;
    return { ...base, height: 25, text, originalText: text, fontSize: 20, fontFamily: 5, textAlign: "left", verticalAlign: "top", containerId: null, autoResize: true, lineHeight: 1.25 };
  }
  if (kind === "arrow") {
    return { ...base, points: [[0, 0], [120, 80]], lastCommittedPoint: null, startBinding: null, endBinding: null, startArrowhead: null, endArrowhead: "arrow", elbowed: false };
  }
  return base;
}

const BOARDS = 20;
const PREVIEW_RUNS = 5;

/** A drawn board as users make them: freehand strokes of a hundred points
 * or more, a few shapes, and notes in the editor's hand-drawn font. */
function drawnBoard(b: number): Element[] {
  const out: Element[] = [];
  for (let i = 0; i < 60; i++) {
    const points: [number, number][] = [];
    const n = 100 + ((i * 37 + b) % 150);
    for (let k = 0; k < n; k++) points.push([k * 3, Math.round(Math.sin((k + i) / 7) * 30 + Math.cos(k / 13) * 12)]);
    out.push({
      ...element(i * 5 + 1), id: `b${b}-free-${i}`, type: "freedraw", x: (i % 6) * 340, y: Math.floor(i / 6) * 90, width: n * 3, height: 84,
      points, pressures: [], simulatePressure: true, lastCommittedPoint: null, backgroundColor: "transparent", roundness: null,
    });
  }
  for (let i = 0; i < 8; i++) out.push({ ...element(i * 5 + 3), id: `b${b}-note-${i}`, x: i * 260, y: 960, text: `Note ${b}.${i}: ship it`, originalText: `Note ${b}.${i}: ship it` });
  for (let i = 0; i < 4; i++) out.push({ ...element(i * 5), id: `b${b}-box-${i}`, x: i * 300, y: 1040 });
  return out;
}

/** Notes when the boards list enters the page, and when each preview image
 * has loaded and been decoded. */
function watchPreviews() {
  const w = window as unknown as { __list: number | null; __previews: Map<string, number> };
  w.__list = null;
  w.__previews = new Map();
  new MutationObserver(() => {
    if (w.__list === null && document.querySelector("ul.board-cards")) w.__list = performance.now();
    for (const img of Array.from(document.querySelectorAll<HTMLImageElement>(".board-preview img"))) {
      if (img.dataset["watched"]) continue;
      img.dataset["watched"] = "1";
      const key = img.closest("li")?.querySelector(".board-name")?.textContent ?? "";
      void img.decode().then(() => w.__previews.set(key, performance.now()), () => w.__previews.set(key, NaN));
    }
  }).observe(document, { childList: true, subtree: true, attributes: true, attributeFilter: ["src"] });
}

/** From the list shown to the last of the 20 previews drawn, per fresh page. */
async function previewTimes(): Promise<{ times: number[]; errors: string[] }> {
  const server = await startServer();
  const browser = await launchBrowser();
  try {
    for (let b = 0; b < BOARDS; b++) {
      const board = await call<{ id: string }>(server, "POST", "/api/boards", { name: `Board ${b}` });
      await call(server, "PUT", `/api/boards/${board.id}/scene`, { clientId: randomUUID(), scene: { elements: drawnBoard(b), appState: { viewBackgroundColor: "#ffffff" } } });
    }
    const times: number[] = [];
    const errors: string[] = [];
    for (let run = 0; run < PREVIEW_RUNS; run++) {
      const context = await browser.newContext({ viewport: { width: 1280, height: 860 } });
      const page = await context.newPage();
      page.on("console", (m) => m.type() === "error" && errors.push(m.text().slice(0, 120)));
      await page.addInitScript(watchPreviews);
      await page.goto(server.url + scoped("/boards"));
      await page.waitForFunction((n) => (window as unknown as { __previews: Map<string, number> }).__previews.size >= n, BOARDS, { timeout: 60_000, polling: 20 });
      times.push(await page.evaluate(() => {
        const w = window as unknown as { __list: number; __previews: Map<string, number> };
        return Math.max(...w.__previews.values()) - w.__list;
      }));
      await context.close();
    }
    return { times, errors };
  } finally {
    await browser.close().catch(() => undefined);
    await server.stop();
  }
}

const previews = await previewTimes();
console.log(`boards window, ${BOARDS} drawn boards, ${PREVIEW_RUNS} fresh pages`);
console.log(`  list shown to every preview drawn: median ${(quantile(previews.times, 0.5)).toFixed(0)} ms, max ${Math.max(...previews.times).toFixed(0)} ms (goal: at most 500 ms)`);
console.log(`  console errors: ${previews.errors.length}${previews.errors.length ? ` (first: ${previews.errors[0]})` : ""}`);

function quantile(xs: number[], q: number) {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * s.length))] ?? NaN;
}
const ms = (x: number) => `${x.toFixed(1)} ms`;

/** Notes every frame, the pointer going down and up, and when a card
 * appears: when it enters the page, and when the frame that shows it is done
 * (a task queued from that frame's animation callbacks runs after the frame's
 * drawing); keeps every resource timing. */
function instrument() {
  const w = window as unknown as {
    __frames: [number, number][];
    __cards: [number, number, number][];
    __downs: number[];
    __ups: number[];
  };
  w.__frames = [];
  w.__downs = [];
  w.__ups = [];
  window.addEventListener("pointerdown", () => w.__downs.push(performance.now()), true);
  window.addEventListener("pointerup", () => w.__ups.push(performance.now()), true);
  w.__cards = [];
  let last = performance.now();
  const tick = (t: number) => {
    w.__frames.push([last, t]);
    last = t;
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  performance.setResourceTimingBufferSize(100_000);
  new MutationObserver(() => {
    const count = document.querySelectorAll(".board-card-embed").length;
    if (count !== (w.__cards.at(-1)?.[1] ?? 0)) {
      const seen = performance.now();
      requestAnimationFrame(() => {
        const after = new MessageChannel();
        after.port1.onmessage = () => w.__cards.push([seen, count, performance.now()]);
        after.port2.postMessage(null);
      });
    }
  }).observe(document, { childList: true, subtree: true });
}

async function draw(page: Page, x: number, y: number) {
  // One stroke of about a second at the pace of a pointer (60 moves a second).
  await page.mouse.move(x, y);
  await page.mouse.down();
  for (let i = 1; i <= 60; i++) {
    await page.mouse.move(x + i * 4, y + Math.sin(i / 6) * 40);
    await page.waitForTimeout(16);
  }
  await page.mouse.up();
}

/** A new board holding `elements`, opened in a page of its own that runs
 * `init` first; the page, the editor's box and the board. */
async function openNewBoard(server: Server, browser: Browser, elements: Record<string, unknown>[], init: () => void) {
  const board = await call<{ id: string }>(server, "POST", "/api/boards", { name: "Benchmark" });
  await call(server, "PUT", `/api/boards/${board.id}/scene`, { clientId: randomUUID(), scene: { elements, appState: { viewBackgroundColor: "#ffffff" } } });
  const page = await browser.newPage({ viewport: { width: 1600, height: 900 } });
  await page.addInitScript(init);
  await page.goto(server.url + scoped(`/boards/${board.id}`));
  const frame = page.locator(".board-frame");
  await frame.locator("canvas").first().waitFor();
  await page.waitForTimeout(1_500);
  return { page, box: (await frame.boundingBox())!, board };
}

/** Counts the writes of kept copies' shapes, and times the storage's own
 * part of them. */
function countCopyWrites() {
  const w = window as unknown as { __copyWrites: number[] };
  w.__copyWrites = [];
  const set = Storage.prototype.setItem;
  Storage.prototype.setItem = function (this: Storage, key: string, value: string) {
    const start = performance.now();
    set.call(this, key, value);
    if (key.startsWith("quillow:unsaved-board:")) w.__copyWrites.push(performance.now() - start);
  };
}

/** On a board of 400 freehand strokes of 200 points: the time the page
 * spends writing the kept copy (in its function that writes it, from a CPU
 * profile sampled every 100 µs), per write, while the user draws strokes
 * (written at most every 200 ms, and at each stroke's end) and nudges a
 * shape with the arrow keys (each nudge written at once), a save pending
 * throughout. */
async function copyCost(): Promise<void> {
  const server = await startServer();
  const browser = await launchBrowser();
  try {
    const { page, box } = await openNewBoard(server, browser, freehandStrokes(400, 200), countCopyWrites);
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Profiler.enable");
    await cdp.send("Profiler.setSamplingInterval", { interval: 100 });
    const rows: [string, () => Promise<void>][] = [
      [
        "10 strokes of a second each, 600 ms apart",
        async () => {
          await page.mouse.click(box.x + 20, box.y + box.height / 2);
          await page.keyboard.press("p");
          for (let s = 0; s < 10; s++) {
            await draw(page, box.x + 300 + s * 60, box.y + 650);
            await page.waitForTimeout(600);
          }
        },
      ],
      [
        "40 nudges of one stroke, 100 ms apart",
        async () => {
          await page.keyboard.press("Escape");
          await page.keyboard.press("v");
          await page.mouse.click(box.x + 300, box.y + 650);
          for (let n = 0; n < 40; n++) {
            await page.keyboard.press(n % 2 ? "ArrowLeft" : "ArrowRight");
            await page.waitForTimeout(100);
          }
        },
      ],
    ];
    console.log("kept copy, board of 400 freehand strokes of 200 points, a save pending throughout");
    for (const [name, act] of rows) {
      await page.evaluate(() => ((window as unknown as { __copyWrites: number[] }).__copyWrites = []));
      await cdp.send("Profiler.start");
      await act();
      const { profile } = (await cdp.send("Profiler.stop")) as unknown as { profile: CpuProfile };
      const writes = await page.evaluate(() => (window as unknown as { __copyWrites: number[] }).__copyWrites);
      const spent = timeIn(profile, "keepNow");
      console.log(`  ${name}: ${writes.length} copies written, ${ms(spent / Math.max(1, writes.length))} each (of which the storage's own write ${ms(writes.reduce((a, b) => a + b, 0) / Math.max(1, writes.length))}, max ${ms(Math.max(0, ...writes))}); ${ms(spent)} in all`);
    }
    await page.close();
  } finally {
    await browser.close().catch(() => undefined);
    await server.stop();
  }
}

interface CpuProfile {
  nodes: { id: number; callFrame: { functionName: string }; children?: number[] }[];
  samples: number[];
  timeDeltas: number[];
}

/** The time, in ms, of the profile's samples taken inside a function of
 * that name (itself or what it calls). */
function timeIn(profile: CpuProfile, name: string): number {
  const parent = new Map<number, number>();
  for (const n of profile.nodes) for (const c of n.children ?? []) parent.set(c, n.id);
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  const inside = new Map<number, boolean>();
  const isInside = (id: number): boolean => {
    const known = inside.get(id);
    if (known !== undefined) return known;
    const up = parent.get(id);
    const v = byId.get(id)!.callFrame.functionName === name || (up !== undefined && isInside(up));
    inside.set(id, v);
    return v;
  };
  let us = 0;
  // Each sample stands for the time until the next one.
  for (let i = 0; i < profile.samples.length; i++) if (isInside(profile.samples[i]!)) us += profile.timeDeltas[i + 1] ?? 0;
  return us / 1000;
}

await copyCost();

const server = await startServer();
const browser = await launchBrowser();
try {
  const { page, box, board } = await openNewBoard(server, browser, Array.from({ length: ELEMENTS }, (_, i) => element(i)), instrument);

  await page.mouse.click(box.x + 20, box.y + box.height / 2);
  await page.keyboard.press("p");
  let strokes = 0;
  // The scene saves the page sends (from its save worker), in the page's time.
  const origin = await page.evaluate(() => performance.timeOrigin);
  const saves: [number, number][] = [];
  const started = new Map<unknown, number>();
  const isSave = (r: { method(): string; url(): string }) => r.method() === "PUT" && r.url().includes("/scene");
  page.on("request", (r) => {
    if (isSave(r)) started.set(r, Date.now() - origin);
  });
  page.on("requestfinished", (r) => {
    if (isSave(r)) saves.push([started.get(r)!, Date.now() - origin]);
  });
  const saved = () => call<{ scene: { elements: unknown[] } }>(server, "GET", `/api/boards/${board.id}/scene`).then((s) => s.scene.elements.length >= ELEMENTS + strokes);
  /** Draws the strokes with this pause after each. Gives the frame times
   * around each stroke's start but the first, and while each save runs: from
   * the save delay after the stroke before, when the page starts writing it,
   * to its answer. */
  const drawing = async (pause: number, row: number) => {
    const from = await page.evaluate(() => performance.now());
    for (let s = 0; s < STROKES; s++) {
      await draw(page, box.x + 300 + s * 60, box.y + 100 + row * 200);
      await page.waitForTimeout(pause);
    }
    const to = await page.evaluate(() => performance.now());
    strokes += STROKES;
    await until(saved, "the strokes to be saved", 30_000);
    const spans = saves.filter(([t]) => t >= from && t <= to);
    return page.evaluate(([from, to, spans]) => {
      const w = window as unknown as { __frames: [number, number][]; __downs: number[]; __ups: number[] };
      const frames = w.__frames.filter(([, t]) => t >= from! && t <= to!);
      const downs = w.__downs.filter((t) => t >= from! && t <= to!).slice(1);
      const near = frames.filter(([a, b]) => downs.some((d) => b > d - 100 && a < d + 400));
      const running = (spans as [number, number][]).map(([start, end]) => [w.__ups.filter((u) => u < start).at(-1)! + 1_000, end] as const);
      const during = frames.filter(([a, b]) => running.some(([s, e]) => b > s && a < e));
      const clear = running.filter(([s, e]) => !w.__downs.some((d) => d > s && d < e)).length;
      const ms = (xs: [number, number][]) => xs.map(([a, b]) => b - a);
      return { all: ms(frames), near: ms(near), during: ms(during), saves: (spans as [number, number][]).map(([s, e]) => e - s), clear };
    }, [from, to, spans] as const);
  };
  // Pauses shorter than the save delay (no save runs between strokes), just
  // longer (a save runs as each stroke starts), and long enough for a save
  // to run alone between strokes.
  const alone = await drawing(700, 0);
  const atStart = await drawing(1_010, 1);
  const between = await drawing(1_700, 2);
  const interval = quantile(alone.all, 0.5);
  const long = (xs: number[]) => xs.filter((x) => x > interval * 1.5).length;
  const missed = (xs: number[]) => xs.reduce((n, x) => n + Math.max(0, Math.round(x / interval) - 1), 0);

  // Another page saves the whole board with one card added in view, and
  // either 20 elements in view moved (an ordinary edit) or every element
  // moved; the open page merges it.
  type Merge = { total: number; drawn: number; afterFetch: number; answer: number; body: number; longest: number };
  const merges: Record<"some" | "all", Merge[]> = { some: [], all: [] };
  for (let m = 0; m < 2 * MERGES; m++) {
    const kind = m < MERGES ? "some" : "all";
    const current = await call<{ scene: { elements: (Element & { y: number })[]; appState: Record<string, unknown> } }>(server, "GET", `/api/boards/${board.id}/scene`);
    const inView = new Set(current.scene.elements.filter((e) => e.x < 1_000 && e.y < 700).slice(0, 20).map((e) => e.id));
    const moved = current.scene.elements.map((e) =>
      kind === "all" || inView.has(e.id) ? { ...e, x: e.x + 3, version: e.version + 1, versionNonce: Math.floor(Math.random() * 2 ** 31), updated: Date.now() } : e,
    );
    const card = {
      ...element(0), id: `bench-card-${m}`, type: "embeddable", x: 150 + (m % 3) * 300, y: 300 + Math.floor(m / 3) * 130, width: 280, height: 112, roundness: null, index: null,
      link: `http://127.0.0.1:4317/open/${FIX.parser}`,
    };
    const before = await page.evaluate(() => (window as unknown as { __cards: unknown[] }).__cards.length);
    await call(server, "PUT", `/api/boards/${board.id}/scene`, { clientId: randomUUID(), scene: { elements: [...moved, card], appState: current.scene.appState } });
    // The server announces the save as it answers it: the answer's arrival
    // stands for the event's (both clocks are this machine's).
    const saved = Date.now();
    await page.waitForFunction((n) => (window as unknown as { __cards: unknown[] }).__cards.length > n, before, { timeout: 30_000, polling: 20 });
    merges[kind].push(
      await page.evaluate((savedAt) => {
        const w = window as unknown as { __frames: [number, number][]; __cards: [number, number, number][] };
        const event = savedAt - performance.timeOrigin;
        const [shown, , drawn] = w.__cards.at(-1)!;
        const fetched = performance
          .getEntriesByType("resource")
          .filter((e) => (e.name.includes("/scene") || e.name.includes("/files")) && e.startTime >= event - 5)
          .reduce((end, e) => Math.max(end, (e as PerformanceResourceTiming).responseEnd), event);
        // The scene's request: sent to the answer's first byte (the server's
        // work), and the first to the last byte.
        const scene = performance
          .getEntriesByType("resource")
          .filter((e) => e.name.includes("/scene") && e.startTime >= event - 5)
          .at(-1) as PerformanceResourceTiming | undefined;
        const frames = w.__frames.filter(([a, b]) => b >= event && a <= drawn).map(([a, b]) => b - a);
        return {
          total: shown - event, drawn: drawn - event, afterFetch: shown - fetched,
          answer: scene ? scene.responseStart - scene.requestStart : NaN, body: scene ? scene.responseEnd - scene.responseStart : NaN,
          longest: Math.max(...frames),
        };
      }, saved),
    );
    await page.waitForTimeout(300);
  }
  await browser.close();

  console.log(`board of ${ELEMENTS} elements, ${STROKES} strokes in each of three rows`);
  for (const [name, run] of [["no save between strokes", alone], ["a save as each stroke starts", atStart]] as const) {
    console.log(`  ${name}: ${run.all.length} frames, median ${ms(quantile(run.all, 0.5))}, p95 ${ms(quantile(run.all, 0.95))}, max ${ms(Math.max(...run.all))}`);
    console.log(`    around the ${STROKES - 1} later stroke starts: ${run.near.length} frames, ${long(run.near)} longer than 1.5 frames, ${missed(run.near)} missed, max ${ms(Math.max(...run.near))}`);
  }
  console.log(`    frames missed around stroke starts with saves, less without: ${missed(atStart.near) - missed(alone.near)}`);
  console.log(`    while its ${atStart.saves.length} saves ran: ${atStart.during.length} frames, ${long(atStart.during)} longer than 1.5 frames, ${missed(atStart.during)} missed`);
  console.log(`  a save between strokes: ${between.saves.length} saves (${between.clear} without a stroke starting), ${between.during.length} frames while they ran, p95 ${ms(quantile(between.during, 0.95))}, max ${ms(Math.max(...between.during))}, ${long(between.during)} longer than 1.5 frames, ${missed(between.during)} missed (goal: none)`);
  const requests = [...atStart.saves, ...between.saves];
  console.log(`  save requests: ${requests.length}, median ${ms(quantile(requests, 0.5))}, max ${ms(Math.max(...requests))}`);
  for (const [kind, runs] of Object.entries(merges)) {
    const totals = runs.map((m) => m.total);
    const drawn = runs.map((m) => m.drawn);
    const after = runs.map((m) => m.afterFetch);
    const longest = runs.map((m) => m.longest);
    console.log(`remote save merged (${kind === "some" ? "20 elements in view moved" : `all ${ELEMENTS} elements moved`}, one card added), ${runs.length} runs`);
    console.log(`  event to merged scene shown: median ${ms(quantile(totals, 0.5))}, max ${ms(Math.max(...totals))} (goal: at most 100 ms)`);
    console.log(`  event to the frame that shows it drawn: median ${ms(quantile(drawn, 0.5))}, max ${ms(Math.max(...drawn))}`);
    // A merge whose request started before the save's answer came has no
    // such figures.
    const answer = runs.map((m) => m.answer).filter(Number.isFinite);
    const body = runs.map((m) => m.body).filter(Number.isFinite);
    console.log(`  the scene's answer: first byte after ${ms(quantile(answer, 0.5))} (max ${ms(Math.max(...answer))}), all of it ${ms(quantile(body, 0.5))} later (median)`);
    console.log(`  of which after the content arrived (check, reconcile, show): median ${ms(quantile(after, 0.5))}, max ${ms(Math.max(...after))}`);
    console.log(`  longest frame during a merge: median ${ms(quantile(longest, 0.5))}, max ${ms(Math.max(...longest))}`);
  }
} finally {
  await browser.close().catch(() => undefined);
  await server.stop();
}
