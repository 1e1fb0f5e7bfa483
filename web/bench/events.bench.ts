// Browser benchmark of the events window: a sessions payload of 500 sessions
// and 500 activity entries of today, served in place of the real one. Prints
// how long the record takes to be derived and the list shown (from the end of
// the payload's response to the first frame painted with the day's cards), and
// how long switching to the timeline takes (from the click to the first frame
// painted with its lanes). It asserts nothing.
//
//   VELQUIN_SERVER_BIN=build/<dir>/server/velquin-server npm run bench:events
import { launchBrowser, startServer } from "../test/e2e/harness.js";

const SESSIONS = 500;
const ENTRIES = 500;
const ACCOUNT = "a1a1a1a1-0000-4000-8000-000000000001";
const ORG = "0f0f0f0f-0000-4000-8000-000000000001";
const hex = (n: number, width: number) => n.toString(16).padStart(width, "0");
const sessionId = (i: number) => `local_${hex(i, 8)}-0000-4000-8000-00000000b1b1`;
const uuid = (i: number) => `${hex(i, 8)}-0000-4000-8000-00000000e1e1`;
const iso = (t: number) => new Date(t).toISOString().replace(/\.\d+Z$/u, "Z");

function payload() {
  const day = new Date();
  day.setHours(0, 0, 0, 0);
  const start = day.getTime() + 60_000;
  const span = Math.max(Date.now() - start, 3_600_000);
  const sessions = Array.from({ length: SESSIONS }, (_, i) => ({
    archived: false, createdAt: iso(start + (i * span) / SESSIONS), environmentId: null, favorite: false, folder: `/home/u/p${i % 30}`,
    id: sessionId(i), lastActivityAt: iso(start + ((i + 1) * span) / SESSIONS), parent: null, pins: 0, section: "s",
    seenAt: i % 3 === 0 ? null : iso(start), status: i % 50 === 0 ? "running" : i % 70 === 0 ? "waiting" : "idle",
    title: `Work item ${i}`, unread: false,
  }));
  const activity = Array.from({ length: ENTRIES }, (_, k) => {
    const s = (k * 7) % SESSIONS;
    const at = iso(start + (k * span) / ENTRIES);
    return k % 3 === 0
      ? { kind: "request.started", at, id: uuid(k), promptId: `p${k}`, sessionId: sessionId(s), text: `Please work on item ${s} step ${k}` }
      : { kind: "session.status", at, id: uuid(k), sessionId: sessionId(s), status: ["running", "waiting", "running", "idle"][k % 4] };
  });
  return {
    activity, artifacts: [], boards: [], claudeCodeHooks: "on", comments: [], environments: [],
    scope: { accountId: ACCOUNT, orgId: ORG }, scopes: [], sections: [{ id: "s", name: "Sessions" }], sessionMessages: [],
    sessions, ticketLinks: [], transcriptReading: null,
  };
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;

const server = await startServer();
const browser = await launchBrowser();
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 860 } });
  const body = JSON.stringify(payload());
  await page.route(/\/api\/sessions(\?|$)/u, (route) => route.fulfill({ status: 200, contentType: "application/json", body }));
  await page.addInitScript(() => {
    // The frame is painted when a task queued from its animation frame runs.
    const w = window as unknown as { __list?: number; __seen?: boolean };
    const observer = new MutationObserver(() => {
      if (w.__seen || !document.querySelector(".day .cards")) return;
      w.__seen = true;
      observer.disconnect();
      requestAnimationFrame(() => setTimeout(() => (w.__list = performance.now()), 0));
    });
    observer.observe(document, { childList: true, subtree: true });
  });
  const shown: number[] = [];
  const timeline: number[] = [];
  for (let run = 0; run < 5; run++) {
    await page.goto(`${server.url}/events?scope=${encodeURIComponent(`${ACCOUNT}/${ORG}`)}`);
    await page.waitForFunction(() => (window as unknown as { __list?: number }).__list !== undefined, undefined, { timeout: 30_000 });
    shown.push(
      await page.evaluate(() => {
        const p = performance.getEntriesByType("resource").find((e) => e.name.includes("/api/sessions")) as PerformanceResourceTiming;
        return (window as unknown as { __list: number }).__list - p.responseEnd;
      }),
    );
    timeline.push(
      await page.evaluate(async () => {
        const button = Array.from(document.querySelectorAll<HTMLButtonElement>("[role=radio]")).find((b) => b.textContent === "Timeline")!;
        const t0 = performance.now();
        button.click();
        while (!document.querySelector(".timeline .tl-lane")) await new Promise((r) => setTimeout(r, 0));
        await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
        return performance.now() - t0;
      }),
    );
  }
  console.log(`events window, ${SESSIONS} sessions and ${ENTRIES} activity entries`);
  console.log(`  record derived and list shown after the payload: median ${median(shown).toFixed(0)} ms (runs: ${shown.map((x) => x.toFixed(0)).join(", ")}) — goal 200 ms`);
  console.log(`  switch to the timeline: median ${median(timeline).toFixed(0)} ms (runs: ${timeline.map((x) => x.toFixed(0)).join(", ")}) — goal 200 ms`);
} finally {
  await browser.close();
  await server.stop();
}
