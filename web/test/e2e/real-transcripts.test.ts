// Real Claude Code transcripts in the session pane: each ends, or breaks in
// the middle, on hook progress lines whose parent no line carries, and must
// still open with its whole conversation.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { copyFileSync, existsSync, mkdirSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import type { Browser } from "playwright-core";
import { FIX, launchBrowser, startServer, until, type Server } from "./harness.js";

const SCOPE = `${FIX.account}/${FIX.org1}`;
const SHOTS = process.env.VELQUIN_SHOTS;

// Kept beside the repository (../shared), as CI checks it out.
const repo = resolve(dirname(fileURLToPath(import.meta.url)), "..", "..", "..", "..");
const TRANSCRIPTS = resolve(repo, process.env.VELQUIN_REAL_TRANSCRIPTS ?? "../shared/fixtures/real-transcripts");

interface Real {
  session: string;
  cli: string;
  title: string;
  /** Messages of the whole conversation and the newest one: no line carries
   * an "origin", so Claude's entries make one message, which must reach back
   * from the last break to the first text Claude wrote. */
  messages: number;
  newest: string;
  oldestText: string;
  newestText: string;
}

const REAL: Real[] = [
  { session: "local_e29e29e2-0000-4000-8000-000000000001", cli: "1ecba475-5b18-4058-a0cb-e87703f6f792", title: "Real transcript one",
    messages: 1, newest: "42612562-b352-4615-9a6a-22a48c6e8810", oldestText: "run the tests to see what", newestText: "Now let me run the tests to verify the fixes" },
  { session: "local_e29e29e2-0000-4000-8000-000000000002", cli: "3de3ff10-2c78-4b94-b22f-f8ffb14305f6", title: "Real transcript two",
    messages: 1, newest: "8cbc78e5-3bb8-4fc0-9ca8-f6c70e68318c", oldestText: "run the tests to see what needs to be fixed", newestText: "Excellent! The tests are now passing." },
  { session: "local_e29e29e2-0000-4000-8000-000000000003", cli: "5e231473-1e70-45c5-9c18-6510ac844c99", title: "Real transcript three",
    messages: 1, newest: "abf36a70-75ee-4055-8564-b5128de31851", oldestText: "Let me search for the specific comment mentioning", newestText: "Done. Added" },
  { session: "local_e29e29e2-0000-4000-8000-000000000004", cli: "70c88cff-cb35-404f-a974-2a08bab4e4bc", title: "Real transcript four",
    messages: 1, newest: "d29a1527-c505-4321-b31b-e82d0cadf41f", oldestText: "Let me look at the current", newestText: "Done. Now when you run" },
];

// A made-up session of 25 prompts broken as the real ones are: the prompts
// of turns 6 and 16 name a parent on no line behind a Stop hook's progress
// line, and the file ends on progress lines whose parent is on no line. Its
// pages must follow each other with no gap and no overlap.
const BROKEN = "local_e29e29e2-0000-4000-8000-000000000005";
const BROKEN_CLI = "e29e29e2-0000-4000-8000-0000000000c5";
const BROKEN_PROMPTS = 25;

function brokenTranscript(): string {
  const base = { sessionId: BROKEN_CLI, cwd: "/home/u/src/cli", version: "2.1.29", isSidechain: false, userType: "external" };
  const start = Date.parse("2026-02-01T08:00:00.000Z");
  const progress = (uuid: string, parentUuid: string, at: number) =>
    JSON.stringify({ ...base, type: "progress", uuid, parentUuid, timestamp: new Date(at).toISOString(),
      data: { type: "hook_progress", hookEvent: "Stop", hookName: "Stop" } }) + "\n";
  let out = "";
  let parent: string | null = null;
  for (let i = 1; i <= BROKEN_PROMPTS; i++) {
    const at = start + i * 60_000;
    let promptParent = parent;
    if (i === 6 || i === 16) {
      out += progress(`h-${i - 1}`, parent!, at - 1000);
      promptParent = `never-written-${i}`;
    }
    out += JSON.stringify({ ...base, type: "user", uuid: `u-${i}`, parentUuid: promptParent, timestamp: new Date(at).toISOString(),
      promptId: `prompt-${i}`, origin: { kind: "human" }, message: { role: "user", content: `Broken prompt ${i}` } }) + "\n";
    out += JSON.stringify({ ...base, type: "assistant", uuid: `a-${i}`, parentUuid: `u-${i}`, timestamp: new Date(at + 20_000).toISOString(),
      message: { id: `msg_b${i}`, type: "message", role: "assistant", model: "x", content: [{ type: "text", text: `Broken reply ${i}` }] } }) + "\n";
    parent = `a-${i}`;
  }
  const end = start + (BROKEN_PROMPTS + 1) * 60_000;
  return out + progress("h-end", "never-written-end", end) + progress("h-end-2", "h-end", end + 1);
}

let server: Server;
let browser: Browser;

before(async () => {
  assert.ok(existsSync(TRANSCRIPTS), `${TRANSCRIPTS} is missing: the real transcripts live in ../shared beside the repository (or set VELQUIN_REAL_TRANSCRIPTS)`);
  server = await startServer((f) => {
    const project = join(f.projects, "-home-u-src-cli");
    mkdirSync(project, { recursive: true });
    const scope = join(f.claude, "claude-code-sessions", FIX.account, FIX.org1);
    mkdirSync(scope, { recursive: true });
    writeFileSync(join(project, `${BROKEN_CLI}.jsonl`), brokenTranscript());
    writeFileSync(join(scope, `${BROKEN}.json`), JSON.stringify({
      sessionId: BROKEN, title: "Broken chain", lastActivityAt: Date.parse("2026-02-01T09:00:00.000Z"), cwd: "/home/u/src/cli",
      cliSessionId: BROKEN_CLI, isArchived: false,
    }));
    REAL.forEach((r, i) => {
      copyFileSync(join(TRANSCRIPTS, `${r.cli}.jsonl`), join(project, `${r.cli}.jsonl`));
      writeFileSync(join(scope, `${r.session}.json`), JSON.stringify({
        sessionId: r.session, title: r.title, lastActivityAt: Date.parse("2026-02-03T05:00:00.000Z") + i, cwd: "/home/u/src/cli",
        cliSessionId: r.cli, isArchived: false,
      }));
    });
  });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

describe("real transcripts", () => {
  for (const r of REAL) {
    it(`opens ${r.cli} with its messages`, async () => {
      const answer = await fetch(`${server.url}/api/sessions/${r.session}/conversation`);
      assert.equal(answer.status, 200);
      const whole = (await answer.json()) as { messages: { id: string }[]; earlier: string | null };
      assert.equal(whole.messages.length, r.messages);
      assert.equal(whole.earlier, null);

      const context = await browser.newContext({ viewport: { width: 1280, height: 860 } });
      const page = await context.newPage();
      await page.goto(`${server.url}/sessions/${r.session}?scope=${encodeURIComponent(SCOPE)}`);
      const pane = page.locator(`[data-session-pane="${r.session}"]`);
      try {
        const message = pane.locator(`[data-message-id="${r.newest}"]`);
        await message.waitFor();
        await message.getByText(r.oldestText).first().waitFor();
        await message.getByText(r.newestText).last().waitFor();
        assert.equal(await pane.getByText("No messages yet").count(), 0);
        assert.equal(await pane.getByRole("button", { name: "Load earlier" }).count(), 0);
      } finally {
        if (SHOTS) await page.screenshot({ path: join(SHOTS, `real-${r.cli.slice(0, 8)}.png`) });
        await context.close();
      }
    });
  }

  it("pages back across broken links with no gap and no overlap", async () => {
    const context = await browser.newContext({ viewport: { width: 1280, height: 860 } });
    const page = await context.newPage();
    await page.goto(`${server.url}/sessions/${BROKEN}?scope=${encodeURIComponent(SCOPE)}`);
    const pane = page.locator(`[data-session-pane="${BROKEN}"]`);
    try {
      await pane.getByText(`Broken reply ${BROKEN_PROMPTS}`).waitFor();
      for (let pages = 1; ; pages++) {
        // The button reads "Loading…" while a page is on its way, and is gone
        // once the first message is loaded.
        const more = pane.locator(".load-earlier button");
        await until(async () => (await more.count()) === 0 || (await more.textContent()) === "Load earlier", "no page on its way");
        if ((await more.count()) === 0) break;
        assert.ok(pages < 5, "at most three pages");
        const first = await pane.locator("article").first().getAttribute("data-message-id");
        await more.scrollIntoViewIfNeeded();
        await more.click();
        await until(async () => (await pane.locator("article").first().getAttribute("data-message-id")) !== first, "an earlier page");
      }
      const ids = await pane.locator("article").evaluateAll((as) => as.map((a) => a.getAttribute("data-message-id")));
      assert.deepEqual(ids, Array.from({ length: BROKEN_PROMPTS }, (_, i) => [`u-${i + 1}`, `a-${i + 1}`]).flat());
    } finally {
      if (SHOTS) await page.screenshot({ path: join(SHOTS, "real-broken.png") });
      await context.close();
    }
  });
});
