// Browser benchmark of the main window against the real server: a Claude
// Desktop folder of 500 sessions whose transcripts hold 100,000 messages.
// Prints the figures; it asserts nothing and is never part of the tests.
//
//   VELQUIN_SERVER_BIN=build/release/server/velquin-server npm run bench
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { launchBrowser, startServer, until } from "../test/e2e/harness.js";

const SESSIONS = 500;
const MESSAGES_PER_SESSION = 200;
const ACCOUNT = "a1a1a1a1-0000-4000-8000-0000000000b1";
const ORG = "0f0f0f0f-0000-4000-8000-0000000000b1";
const WORDS = ["parser", "tokenizer", "release", "deploy", "ledger", "window", "socket", "schema", "render", "index"];

const hex = (n: number, width: number) => n.toString(16).padStart(width, "0");
const sessionId = (i: number) => `local_${hex(i, 8)}-0000-4000-8000-00000000b1b1`;
const cliId = (i: number) => `${hex(i, 8)}-cccc-4000-8000-00000000b1b1`;

function writeFolders(f: { claude: string; projects: string }) {
  const scope = join(f.claude, "claude-code-sessions", ACCOUNT, ORG);
  mkdirSync(scope, { recursive: true });
  writeFileSync(join(f.claude, "config.json"), JSON.stringify({ lastKnownAccountUuid: ACCOUNT }));
  // Claude Desktop always has its preferences file; without it no scope can be shown.
  writeFileSync(join(f.claude, "claude_desktop_config.json"), JSON.stringify({ mcpServers: {}, preferences: {} }));
  const start = Date.parse("2026-01-01T00:00:00Z");
  for (let i = 0; i < SESSIONS; i++) {
    const cwd = `/home/u/src/project-${i % 40}`;
    writeFileSync(
      join(scope, `${sessionId(i)}.json`),
      JSON.stringify({
        sessionId: sessionId(i),
        title: `${WORDS[i % WORDS.length]} work item ${i} PROJ-${i}`,
        lastActivityAt: start + i * 60_000,
        cwd,
        cliSessionId: cliId(i),
        isArchived: i % 25 === 0,
      }),
    );
    const project = join(f.projects, cwd.replaceAll("/", "-"));
    mkdirSync(project, { recursive: true });
    let lines = "";
    let parent: string | null = null;
    for (let m = 0; m < MESSAGES_PER_SESSION; m++) {
      const uuid = `${hex(i, 8)}-${hex(m, 4)}-4000-8000-000000000000`;
      const at = new Date(start + i * 60_000 + m * 1000).toISOString();
      const text = `Step ${m} about the ${WORDS[(i + m) % WORDS.length]} of item ${i}, with some ordinary prose around it.`;
      const base = { sessionId: cliId(i), cwd, uuid, parentUuid: parent, timestamp: at, isSidechain: false, userType: "external" };
      lines +=
        JSON.stringify(
          m % 2 === 0
            ? { ...base, type: "user", message: { role: "user", content: text } }
            : { ...base, type: "assistant", message: { id: `msg_${uuid}`, type: "message", role: "assistant", content: [{ type: "text", text }] } },
        ) + "\n";
      parent = uuid;
    }
    writeFileSync(join(project, `${cliId(i)}.jsonl`), lines);
  }
}

function median(xs: number[]): number {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)]!;
}

const server = await startServer(writeFolders, true);
try {
  await until(async () => {
    const p = (await (await fetch(`${server.url}/api/sessions`)).json()) as { transcriptReading: unknown };
    return p.transcriptReading === null;
  }, "the transcripts to be read", 300_000);

  const index = await (await fetch(`${server.url}/`)).text();
  const mainScript = /src="(\/assets\/index-[^"]+\.js)"/u.exec(index)![1]!;
  const mainBytes = (await (await fetch(server.url + mainScript)).arrayBuffer()).byteLength;

  const browser = await launchBrowser();
  const page = await browser.newPage({ viewport: { width: 1280, height: 860 } });
  // Notes when the sidebar first holds a row per listed session, and when a
  // message hit first shows in the palette.
  await page.addInitScript(() => {
    const w = window as unknown as { __rows?: number; __hit?: number };
    new MutationObserver(() => {
      if (w.__rows === undefined && document.querySelectorAll(".row-main").length >= 400) w.__rows = performance.now();
      if (w.__hit === undefined && document.querySelector('[aria-label="You said"], [aria-label="Claude said"]')) w.__hit = performance.now();
    }).observe(document, { childList: true, subtree: true });
  });

  const renders: number[] = [];
  for (let run = 0; run < 5; run++) {
    await page.goto(server.url + "/");
    await page.waitForFunction(() => (window as unknown as { __rows?: number }).__rows !== undefined);
    renders.push(
      await page.evaluate(() => {
        const payload = performance.getEntriesByType("resource").find((e) => e.name.endsWith("/api/sessions")) as PerformanceResourceTiming;
        return (window as unknown as { __rows: number }).__rows - payload.responseEnd;
      }),
    );
  }

  const keystrokes = await page.evaluate(async () => {
    const input = document.querySelector<HTMLInputElement>('input[aria-label="Search the list"]')!;
    const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    const times: number[] = [];
    for (const text of ["p", "pa", "par", "pars", "parse", "parser", "parse", "pars", "par", "pa", "p", "", "w", "wo", "wor", "work", "work 1", "work 12", "work 1", ""]) {
      const t0 = performance.now();
      setValue.call(input, text);
      input.dispatchEvent(new Event("input", { bubbles: true }));
      times.push(performance.now() - t0);
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    }
    return times;
  });

  const hits: number[] = [];
  for (const word of ["tokenizer", "ledger", "socket"]) {
    await page.goto(server.url + "/");
    await page.waitForFunction(() => (window as unknown as { __rows?: number }).__rows !== undefined);
    await page.keyboard.press("Control+k");
    await page.keyboard.type(word);
    await page.waitForFunction(() => (window as unknown as { __hit?: number }).__hit !== undefined, undefined, { timeout: 30_000 });
    hits.push(
      await page.evaluate(() => {
        const search = performance.getEntriesByType("resource").filter((e) => e.name.includes("/api/search/messages")).at(-1)!;
        return (window as unknown as { __hit: number }).__hit - search.startTime;
      }),
    );
  }
  await browser.close();

  console.log(`main script: ${mainBytes} bytes (goal: at most 1,500,000)`);
  console.log(`sidebar rendered after the payload arrived: median ${median(renders).toFixed(1)} ms of ${renders.map((r) => r.toFixed(0)).join(", ")} (goal: at most 300 ms)`);
  console.log(`list search keystroke re-render: median ${median(keystrokes).toFixed(2)} ms, max ${Math.max(...keystrokes).toFixed(2)} ms (goal: at most 16 ms)`);
  console.log(`palette message hits after the debounce: median ${median(hits).toFixed(1)} ms of ${hits.map((h) => h.toFixed(0)).join(", ")} (goal: at most 100 ms)`);
} finally {
  await server.stop();
}
