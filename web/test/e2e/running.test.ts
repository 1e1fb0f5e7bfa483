// A running session as the page shows it all day: its conversation keeps up
// with new turns under a steady trickle of hook calls however many earlier
// pages are loaded, and its spinning "Running" icon costs the page nothing
// while nothing changes.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { appendFileSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Browser, CDPSession, Page } from "playwright-core";
import { FIX, launchBrowser, startServer, until, type Server } from "./harness.js";
import { hook, SCOPE } from "./windows-harness.js";

// Ten prompts make a conversation page: 121 pages, 120 of them earlier ones.
const PROMPTS = 1210;
const EARLIER_PAGES = 120;
// The parser session's conversation is that of its last assistant's Claude Code session.
const CLI = FIX.parserAssistantCli;
const TRANSCRIPT = (folders: Server["folders"]) => join(folders.projects, "-home-u-src-parser", `${CLI}.jsonl`);

const base = { sessionId: CLI, cwd: "/home/u/src/parser", version: "2.0.0", isSidechain: false, userType: "external" };
const at = (i: number) => new Date(Date.parse("2026-01-05T08:00:00Z") + i * 1000).toISOString();

/** One prompt and its answer, as Claude Code writes them. */
function turn(i: number, answer: string): string {
  return (
    JSON.stringify({ ...base, type: "user", uuid: `u-${i}`, parentUuid: i === 0 ? null : `a-${i - 1}`, timestamp: at(2 * i),
      promptId: `p-${i}`, origin: { kind: "human" }, message: { role: "user", content: `Prompt number ${i}` } }) + "\n" +
    JSON.stringify({ ...base, type: "assistant", uuid: `a-${i}`, parentUuid: `u-${i}`, timestamp: at(2 * i + 1),
      message: { id: `msg_${i}`, type: "message", role: "assistant", model: "x", content: [{ type: "text", text: answer }] } }) + "\n"
  );
}

let server: Server;
let browser: Browser;

before(async () => {
  server = await startServer((f) => {
    mkdirSync(join(f.projects, "-home-u-src-parser"), { recursive: true });
    let lines = "";
    for (let i = 0; i < PROMPTS; i++) lines += turn(i, `Answer number ${i}`);
    writeFileSync(TRANSCRIPT(f), lines);
  });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

async function status(sessionId: string): Promise<string | undefined> {
  const r = await fetch(`${server.url}/api/sessions?scope=${encodeURIComponent(SCOPE)}`);
  const p = (await r.json()) as { sessions: { id: string; status: string }[] };
  return p.sessions.find((s) => s.id === sessionId)?.status;
}

async function openParser(reducedMotion: "reduce" | "no-preference" = "no-preference"): Promise<Page> {
  const context = await browser.newContext({ viewport: { width: 1280, height: 860 }, reducedMotion });
  const page = await context.newPage();
  await page.goto(`${server.url}/sessions/${FIX.parser}?scope=${encodeURIComponent(SCOPE)}`);
  return page;
}

describe("a running session", () => {
  it("shows a newly appended turn with 120 earlier pages loaded and a hook every 0.5 s", async () => {
    await hook(server, CLI, "UserPromptSubmit", { prompt: "Keep going" });
    await until(async () => (await status(FIX.parser)) === "running", "the session to run");
    const page = await openParser();
    const pane = page.locator(`[data-session-pane="${FIX.parser}"]`);
    let hooks: NodeJS.Timeout | undefined;
    try {
      await pane.getByText(`Answer number ${PROMPTS - 1}`).waitFor();
      const more = pane.locator(".load-earlier button");
      for (let pages = 0; pages < EARLIER_PAGES; pages++) {
        await until(async () => (await more.textContent()) === "Load earlier", "no page on its way", 30_000);
        await more.click();
        await pane.getByText(`Answer number ${PROMPTS - 1 - 10 * (pages + 1)}`, { exact: true }).waitFor({ timeout: 30_000 });
      }
      await pane.getByText("Answer number 0", { exact: true }).waitFor();

      // Claude Code at work: a hook call every half second, each a change.
      let n = 0;
      hooks = setInterval(() => void hook(server, CLI, "UserPromptSubmit", { prompt: `Step ${n++}` }).catch(() => undefined), 500);
      await new Promise((r) => setTimeout(r, 3000));
      // The reader goes back to the newest message (only the pages near the
      // view are drawn), then the turn is written.
      await pane.getByRole("button", { name: "Scroll to the newest message" }).click();
      await pane.getByText(`Answer number ${PROMPTS - 1}`, { exact: true }).waitFor();
      appendFileSync(TRANSCRIPT(server.folders), turn(PROMPTS, "A newly appended answer"));
      const appended = Date.now();
      // A refresh restarted by every change never ends, and the turn never
      // shows. The goal is 5 s; the sanitizer's server on a loaded machine
      // takes several times that to read the 121 pages again, hence the
      // wider bound.
      await pane.getByText("A newly appended answer").waitFor({ timeout: 60_000 });
      const shownAfter = Date.now() - appended;
      console.log(`the new turn showed after ${shownAfter} ms (goal: 5,000 ms)`);
    } finally {
      clearInterval(hooks);
      await page.context().close();
    }
  });
});

/** Style recalculations the page made over `ms`. */
async function recalcsOver(cdp: CDPSession, ms: number): Promise<number> {
  const count = async () => {
    const { metrics } = (await cdp.send("Performance.getMetrics")) as { metrics: { name: string; value: number }[] };
    return metrics.find((m) => m.name === "RecalcStyleCount")!.value;
  };
  const start = await count();
  await new Promise((r) => setTimeout(r, ms));
  return (await count()) - start;
}

describe("the Running icon", () => {
  for (const motion of ["no-preference", "reduce"] as const) {
    it(`costs no style work while nothing changes (reduced motion: ${motion})`, async () => {
      await hook(server, CLI, "UserPromptSubmit", { prompt: "Keep going" });
      const page = await openParser(motion);
      try {
        // The tab's icon and the pane's both show the session running.
        await until(async () => (await page.getByRole("img", { name: "Running" }).count()) >= 1, "a Running icon");
        const cdp = await page.context().newCDPSession(page);
        await cdp.send("Performance.enable");
        // The pane's first reads and the poll settle first.
        await new Promise((r) => setTimeout(r, 1000));
        const animations = await page.evaluate(() =>
          document.getAnimations().map((a) => {
            const effect = a.effect as KeyframeEffect;
            const target = effect.target!;
            const properties = effect.getKeyframes().flatMap((k) => Object.keys(k).filter((p) => !["offset", "easing", "composite", "computedOffset"].includes(p)));
            return { svg: target instanceof SVGElement, properties: [...new Set(properties)].sort(), running: a.playState === "running" };
          }),
        );
        if (motion === "reduce") {
          assert.deepEqual(animations.filter((a) => a.running), [], "nothing turns under reduced motion");
        } else {
          assert.ok(animations.length >= 1, "the icon turns");
          for (const a of animations) {
            assert.equal(a.svg, false, "an SVG element's animation runs on the page's thread");
            assert.ok(a.properties.every((p) => p === "transform" || p === "opacity"), `animates ${a.properties.join(", ")}`);
          }
        }
        // Over two idle seconds (one poll of the running conversation in
        // them) a page whose icon turned on its own thread would recalculate
        // style about 120 times; a poll or two of the conversation, a few
        // each (more under the sanitizer's slower server).
        const recalcs = await recalcsOver(cdp, 2000);
        assert.ok(recalcs <= 40, `${recalcs} style recalculations in 2 s`);
      } finally {
        await page.context().close();
      }
    });
  }
});
