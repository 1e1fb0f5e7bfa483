// Diagrams in a transcript, in Chromium against the real server: a diagram's
// text never reaches the page, nor the elements the diagram renderer builds
// off the page while it measures and sanitizes labels, as HTML. A tag with
// an event handler in any of the places the renderer reads (configuration
// from a directive or front matter, a gantt title, a relationship label, a
// class member, a markdown label, node data) makes the browser try to run it,
// which the page's content security policy then reports; here no such report
// comes, and each diagram is still drawn with its labels as text.
//
// A block too long for the renderer is shown as its text at once, without
// the renderer ever being loaded.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { repliedTranscript, serverAndBrowser, writeScopedSession, type Server } from "./harness.js";
import { scoped, shot } from "./windows-harness.js";

const SESSION = "local_d1a9d1a9-0000-4000-8000-0000000000d1";
const CLI = "d1a9d1a9-0000-4000-8000-0000000000c1";
const LONG_SESSION = "local_d1a9d1a9-0000-4000-8000-0000000000d3";
const LONG_CLI = "d1a9d1a9-0000-4000-8000-0000000000c3";

// Each diagram with a label it must still show. The CSS escapes ("\3c" is
// "<") pass the renderer's own check of configuration text for "<"; its
// style sheet parser turns them back into tags. Node data is YAML, whose
// escapes ("\x3c") spell a tag too.
const DIAGRAMS: { source: string; label: string }[] = [
  {
    source: String.raw`%%{init: {"themeCSS": ".x{content:\"\3c/style\3e\3cimg src=x onerror=alert(1)\3e\"}"}}%%
graph TD
  A[Themed start] --> B[Themed end]`,
    label: "Themed start",
  },
  {
    source: `gantt
  title Release plan <img src=x onerror=alert(2)>
  dateFormat YYYY-MM-DD
  section Build
  Compile :a1, 2024-01-01, 3d`,
    label: "Release plan",
  },
  {
    source: `erDiagram
  CUSTOMER ||--o{ ORDER : "places <img src=x onerror=alert(3)>"`,
    label: "places",
  },
  {
    source: `classDiagram
  class Animal
  Animal : +name <img src=x onerror=alert(4)>`,
    label: "+name",
  },
  {
    source: `graph TD
  A["\`**Bold** label <img src=x onerror=alert(5)>\`"] --> B[Plain end]`,
    label: "Bold label",
  },
  {
    source: String.raw`---
config:
  themeCSS: '.x{content:"\3c/style\3e\3cimg src=x onerror=alert(6)\3e"}'
---
graph TD
  C[Framed start] --> D[Framed end]`,
    label: "Framed start",
  },
  {
    source: String.raw`flowchart TD
  E@{ shape: rect, label: "Shaped <img src=x onerror=alert(7)>" } --> F[Shaped end]`,
    label: "Shaped",
  },
];

// Longer than the renderer draws.
const LONG = "graph TD\n" + "  A --> B\n".repeat(6_000);

const block = (source: string) => "```mermaid\n" + source + "\n```";
const REPLY = ["Here are the diagrams."].concat(DIAGRAMS.map((d) => block(d.source))).join("\n\n");
const LONG_REPLY = "Here is a long diagram.\n\n" + block(LONG);

function writeReply(f: Server["folders"], sessionId: string, cli: string, title: string, reply: string) {
  const project = join(f.projects, "-home-u-src-diagrams");
  mkdirSync(project, { recursive: true });
  writeFileSync(join(project, `${cli}.jsonl`), repliedTranscript(cli, 1, {
    cwd: "/home/u/src/diagrams",
    start: "2026-01-10T08:00:00.000Z",
    prompt: () => "Draw the plan",
    messageId: () => `msg_${cli}`,
    reply: () => reply,
  }));
  writeScopedSession(f, { sessionId, title, lastActivityAt: Date.parse("2026-01-10T09:00:00.000Z"), cwd: "/home/u/src/diagrams", cliSessionId: cli });
}

const running = serverAndBrowser((f) => {
  writeReply(f, SESSION, CLI, "Diagrams", REPLY);
  writeReply(f, LONG_SESSION, LONG_CLI, "Long diagram", LONG_REPLY);
});

async function newPage(browser: Browser): Promise<Page> {
  const context = await browser.newContext({ colorScheme: "light", viewport: { width: 1280, height: 860 } });
  return context.newPage();
}

async function openSession(page: Page, session: string, first: string): Promise<void> {
  await page.goto(running.server.url + scoped(`/sessions/${session}`));
  await page.locator(`[data-session-pane="${session}"]`).getByText(first).waitFor();
}

interface Violation {
  directive: string;
  source: string;
  line: number;
}

describe("diagrams from a transcript", () => {
  it("are drawn with their labels as text, and no handler in them is tried", async () => {
    const context = await running.browser.newContext({ colorScheme: "light", viewport: { width: 1280, height: 860 } });
    // Listening from the page's start, before any diagram is drawn.
    await context.addInitScript(() => {
      const seen: Violation[] = [];
      (window as unknown as { violations: Violation[] }).violations = seen;
      document.addEventListener("securitypolicyviolation", (e) =>
        seen.push({ directive: e.effectiveDirective, source: e.sourceFile, line: e.lineNumber }));
    });
    const page = await context.newPage();
    try {
      await page.goto(running.server.url + scoped(`/sessions/${SESSION}`));
      const pane = page.locator(`[data-session-pane="${SESSION}"]`);
      await pane.getByText("Here are the diagrams.").waitFor();
      const diagrams = pane.locator(".markdown .diagram");
      await page.waitForFunction((n) => document.querySelectorAll(".markdown .diagram > svg").length === n, DIAGRAMS.length, { timeout: 30_000 });
      // A report is sent after the parse that causes it, as a task of its own.
      await page.evaluate(() => new Promise((done) => setTimeout(done, 200)));
      await shot(page, "diagrams");

      const violations = await page.evaluate(() => (window as unknown as { violations: Violation[] }).violations);
      assert.deepEqual(violations.filter((v) => v.directive === "script-src-attr" || v.directive === "script-src-elem"), []);
      const texts = await diagrams.evaluateAll((ds) => ds.map((d) => (d.textContent ?? "").replace(/\s+/gu, " ")));
      DIAGRAMS.forEach((d, i) => assert.ok(texts[i]!.includes(d.label), `diagram ${i + 1} shows "${d.label}": ${texts[i]}`));
      const handlers = await pane.evaluate((p) =>
        Array.from(p.querySelectorAll("*")).flatMap((e) => Array.from(e.attributes).filter((a) => /^on/iu.test(a.name)).map((a) => `${e.tagName} ${a.name}`)));
      assert.deepEqual(handlers, []);
      assert.equal(await diagrams.locator("img").count(), 0);
    } finally {
      await context.close();
    }
  });

  it("show a block longer than the renderer draws as its text, without loading the renderer", async () => {
    const page = await newPage(running.browser);
    const asked: string[] = [];
    page.on("request", (r) => asked.push(new URL(r.url()).pathname));
    const renderer = (paths: string[]) => paths.filter((p) => /^\/assets\/mermaid\b/u.test(p));
    try {
      const diagramCode = page.waitForResponse((r) => /^\/assets\/Diagram-/u.test(new URL(r.url()).pathname));
      await openSession(page, LONG_SESSION, "Here is a long diagram.");
      const pane = page.locator(`[data-session-pane="${LONG_SESSION}"]`);
      await diagramCode;
      // The block's component is in place; whatever it starts, it starts now.
      await page.evaluate(() => new Promise((done) => setTimeout(done, 300)));
      assert.equal(await pane.locator(".markdown > pre").textContent(), LONG);
      assert.equal(await pane.locator(".markdown .diagram").count(), 0);
      assert.deepEqual(renderer(asked), []);

      // The same page loads the renderer for a diagram it draws.
      await openSession(page, SESSION, "Here are the diagrams.");
      await page.locator(".markdown .diagram > svg").first().waitFor();
      assert.notDeepEqual(renderer(asked), []);
    } finally {
      await page.context().close();
    }
  });
});
