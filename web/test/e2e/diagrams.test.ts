// Diagrams in a transcript, in Chromium against the real server: a diagram's
// text never reaches the page, nor the elements the diagram renderer builds
// off the page while it measures and sanitizes labels, as HTML. A tag with
// an event handler in any of the places the renderer reads (configuration
// from a directive or front matter, a gantt title, a relationship label, a
// class member, a markdown label, node data) makes the browser try to run it,
// which the page's content security policy then reports; here no such report
// comes, and each diagram is still drawn with its labels as text.
//
// Labels read as written in every diagram kind, "<" and ">" included; and a
// block too long for the renderer is shown as its text at once, without the
// renderer ever being loaded.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { repliedTranscript, serverAndBrowser, writeScopedSession, type Server } from "./harness.js";
import { scoped, shot } from "./windows-harness.js";

// The sessions of this file by number, each with a Claude Code session of its own.
const session = (n: number) => `local_d1a9d1a9-0000-4000-8000-${n.toString(16).padStart(12, "0")}`;
const cliSession = (n: number) => `d1a9d1a9-0000-4000-8000-${(0x100 + n).toString(16).padStart(12, "0")}`;
const SESSION = session(1);
const LABELS_SESSION = session(2);
const LONG_SESSION = session(3);
const WRITTEN_SESSION = session(4);
const BAD_SESSION = session(5);
const PLAIN_SESSION = session(6);
const OTHER_PLAIN_SESSION = session(7);
const PATH_SESSION = session(8);
const DETAILS_SESSION = session(9);
// The sessions of the diagrams that name addresses, one each.
const LOADING_FIRST = 0x10;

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
  {
    source: `sankey-beta
Flow <img src=x onerror=alert(8)>,Sink,10`,
    label: "Sink",
  },
  {
    source: `flowchart TD
  G["$$x<img src=x onerror=alert(9)>$$"] --> H[Math end]`,
    label: "Math end",
  },
];

// Each diagram kind with the labels it must show as written.
const LABELLED: { kind: string; source: string; labels: string[] }[] = [
  {
    kind: "flowchart",
    source: `flowchart TD
  A[x > 0?] -->|yes > no| D{n >= 10}
  A --> B["a -> b"]
  D --> E["List<String>"]`,
    labels: ["x > 0?", "yes > no", "n >= 10", "a -> b", "List<String>"],
  },
  {
    kind: "math",
    source: `flowchart LR
  A["$$x<y$$"] --> B["$$a > b$$"]`,
    labels: ["x<y", "a>b"],
  },
  {
    kind: "class",
    source: `classDiagram
  class Repo {
    +List<User> users
  }
  Repo --> Cache : a > b`,
    labels: ["List<User> users", "a > b"],
  },
  {
    kind: "sequence",
    source: `sequenceDiagram
  A->>B: Result<T, E> back
  B-->>A: x > 0`,
    labels: ["Result<T, E> back", "x > 0"],
  },
  {
    kind: "state",
    source: `stateDiagram-v2
  s1 --> s2: x > 0
  s2: List<String>`,
    labels: ["x > 0", "List<String>"],
  },
  {
    kind: "er",
    source: `erDiagram
  ORDER ||--o{ LINE : "n > 0"
  ORDER {
    string note "a<b>c"
  }`,
    labels: ["n > 0", "a<b>c"],
  },
  {
    kind: "gantt",
    source: `gantt
  title p < q > r
  dateFormat YYYY-MM-DD
  section S
  x > y :a1, 2024-01-01, 3d`,
    labels: ["p < q > r", "x > y"],
  },
  {
    kind: "sankey",
    source: `sankey-beta
A<b,B,10
B,C>d,5`,
    labels: ["A<b", "C>d"],
  },
  {
    kind: "mindmap",
    source: `mindmap
  root((x > 0))
    List<String>
    a < b`,
    labels: ["x > 0", "List<String>", "a < b"],
  },
  {
    kind: "C4",
    source: `C4Context
  title p < q > r
  Person(p, "x > 0?", "a -> b")
  System(s, "List<String>", "n >= 10")
  Rel(p, s, "a > b", "Result<T, E>")`,
    labels: ["p < q > r", "x > 0?", "a -> b", "List<String>", "n >= 10", "a > b", "Result<T, E>"],
  },
];

// Labels that hold annotations and tags, in each kind and place: each reads
// as written, and none becomes an element. A diagram's link opens as a
// message's links do.
const WRITTEN: { kind: string; source: string; labels: string[]; links?: string[] }[] = [
  {
    kind: "class annotations",
    source: `classDiagram
  class Shape {
    <<interface>>
    +draw()
  }
  class Form <<form>>
  class Button
  <<button>> Button`,
    labels: ["«interface»", "«form»", "«button»"],
  },
  {
    kind: "class members and relations",
    source: `classDiagram
  class Repo {
    +a <<b>> c
    +x <<input>> y
  }
  Repo --> Cache : <<interface>>`,
    labels: ["a <<b>> c", "x <<input>> y", "<<interface>>"],
  },
  {
    kind: "flowchart",
    source: `flowchart TD
  A["<<interface>>"] -->|a <<b>> c| B[x <<textarea>> y]
  B --> C["<<img>> and <<a>>"]`,
    labels: ["<<interface>>", "a <<b>> c", "x <<textarea>> y", "<<img>> and <<a>>"],
  },
  {
    kind: "state",
    source: `stateDiagram-v2
  state c <<choice>>
  [*] --> s1
  s1 --> c: <<interface>>
  c --> s2: a <<b>> c
  s2: x <<svg>> y`,
    labels: ["<<interface>>", "a <<b>> c", "x <<svg>> y"],
  },
  {
    kind: "sequence",
    source: `sequenceDiagram
  A->>B: <<interface>> a <<b>> c
  Note over A: x <<math>> y`,
    labels: ["<<interface>> a <<b>> c", "x <<math>> y"],
  },
  {
    kind: "er",
    source: `erDiagram
  A ||--o{ B : "<<table>>"`,
    labels: ["<<table>>"],
  },
  {
    kind: "mindmap",
    source: `mindmap
  root((<<interface>>))
    a <<b>> c
    x <<form>> y`,
    labels: ["<<interface>>", "a <<b>> c", "x <<form>> y"],
  },
  {
    kind: "kanban",
    source: `kanban
  todo[<<interface>>]
    t1[a <<button>> c]`,
    labels: ["<<interface>>", "a <<button>> c"],
  },
  {
    kind: "block",
    source: `block-beta
  a["<<interface>>"] b["a <<input>> c"]`,
    labels: ["<<interface>>", "a <<input>> c"],
  },
  {
    kind: "gantt",
    source: `gantt
  title <<interface>>
  dateFormat YYYY-MM-DD
  section S
  a <<b>> c :a1, 2024-01-01, 3d`,
    labels: ["<<interface>>", "a <<b>> c"],
  },
  {
    kind: "C4",
    source: `C4Context
  Person(p, "<<interface>>", "a <<b>> c")
  System(s, "x <<table>> y")`,
    labels: ["<<interface>>", "a <<b>> c", "x <<table>> y"],
  },
  {
    kind: "a link",
    source: `flowchart TD
  L[Linked] --> M[Plain]
  click L href "https://example.com/linked" _self`,
    labels: ["Linked"],
    links: ["https://example.com/linked"],
  },
];

// Diagrams whose styles or images name the event stream, five times each:
// each address would hold one of the page's connections for as long as it
// lives, and with the page's own stream they would take all six the browser
// allows to one server.
const stream = (n: number) => `/api/events?n=${n}`;
const five = (line: (n: number) => string) => [1, 2, 3, 4, 5].map(line).join("\n");
const LOADING: { name: string; source: string }[] = [
  {
    name: "state class definitions",
    source: `stateDiagram-v2\n${five((n) => `  classDef c${n} fill:url(${stream(n)})\n  s${n} --> t${n}\n  class s${n} c${n}`)}`,
  },
  {
    name: "flowchart images",
    source: `flowchart TD\n${five((n) => `  I${n}@{ img: "${stream(n)}", label: "Picture ${n}", pos: "t", h: 60, constraint: "on" }`)}`,
  },
  { name: "class styles", source: `classDiagram\n${five((n) => `  class C${n}\n  style C${n} fill:url(${stream(n)})`)}` },
  {
    name: "C4 element styles",
    source: `C4Context\n${five((n) => `  Person(p${n}, "Person ${n}")\n  UpdateElementStyle(p${n}, $bgColor="url(${stream(n)})")`)}`,
  },
  {
    name: "C4 element styles with the renderer's entity for (",
    source: `C4Context\n${five((n) => `  Person(p${n}, "Person ${n}")\n  UpdateElementStyle(p${n}, $bgColor="url#40;${stream(n)})")`)}`,
  },
  { name: "sequence rect colours", source: `sequenceDiagram\n${five((n) => `  rect url(${stream(n)})\n  A->>B: m${n}\n  end`)}` },
];
// Drawn after each of those: the renderer draws one diagram at a time, so
// once this one is drawn the one before it has been.
const AFTER = "flowchart LR\n  Drawn --> After";

// Blocks the renderer cannot read.
const BAD = ["graph TD\n  A[", "sequenceDiagram\n  ->>", "classDiagram\n  class {{", "pie\n  \"x\" : y", "erDiagram\n  A ||--|| :"];

// Longer than the renderer draws.
const LONG = "graph TD\n" + "  A --> B\n".repeat(6_000);

// A Windows path of short folder names made of hex letters in a label: each
// folder reads as a CSS escape, which took the cleaning time growing
// exponentially with their number (16 of them held the page 11 s).
const HEX_FOLDERS = ["dev", "cafe", "bad", "face", "deed", "beef", "fade", "dead", "bead", "feed", "ace", "add", "cab", "dab", "fab", "bed",
  "ebb", "decaf", "facade", "accede", "deaf", "cede", "abba", "dada"];
const HEX_PATH = "C:\\" + HEX_FOLDERS.join("\\");
// An ordinary path, longer than the renderer wraps a label at, beside it.
const PLAIN_PATH = "C:\\Users\\me\\src\\project\\build";
const PATH_DIAGRAM = `flowchart LR\n  A["${HEX_PATH}"] --> B[Built] --> C["${PLAIN_PATH}"]`;

// A participant's details name an element of the page, whose text the
// renderer reads as JSON properties and whose "icon" it loads: here the
// accessible title of another diagram of the same reply. Its element's id
// is made of the diagram's id in the page, so the details name every id the
// page could have given it.
const DETAILS_ADDRESS = "/api/sessions?details";
const TITLED = `flowchart LR\n  accTitle: {"properties":{"icon":"${DETAILS_ADDRESS}"}}\n  T[Titled] --> U[Plain]`;
const DETAILED = ["sequenceDiagram", "  participant A", "  A->>B: Detailed"]
  .concat(Array.from({ length: 512 }, (_v, n) => `  details A: chart-title-diagram-_r_${n.toString(32)}_`)).join("\n");

const block = (source: string) => "```mermaid\n" + source + "\n```";
const REPLY = ["Here are the diagrams."].concat(DIAGRAMS.map((d) => block(d.source))).join("\n\n");
const LABELS_REPLY = ["Here are the labels."].concat(LABELLED.map((d) => block(d.source))).join("\n\n");
const LONG_REPLY = "Here is a long diagram.\n\n" + block(LONG);
const WRITTEN_REPLY = ["Here are the annotations."].concat(WRITTEN.map((d) => block(d.source))).join("\n\n");
const PATH_REPLY = "Here is the build folder.\n\n" + block(PATH_DIAGRAM);
const DETAILS_REPLY = ["Here are the details.", block(TITLED), block(DETAILED), block(AFTER)].join("\n\n");
const BAD_REPLY = ["Here are unreadable diagrams."].concat(BAD.map(block), block(AFTER)).join("\n\n");
const loadingReply = (i: number) => `Loading diagram ${i}.\n\n${block(LOADING[i]!.source)}\n\n${block(AFTER)}`;

function writeReply(f: Server["folders"], n: number, title: string, reply: string) {
  const sessionId = session(n);
  const cli = cliSession(n);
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
  writeReply(f, 1, "Diagrams", REPLY);
  writeReply(f, 2, "Diagram labels", LABELS_REPLY);
  writeReply(f, 3, "Long diagram", LONG_REPLY);
  writeReply(f, 4, "Diagram annotations", WRITTEN_REPLY);
  writeReply(f, 5, "Unreadable diagrams", BAD_REPLY);
  writeReply(f, 6, "Plain reply", "Nothing drawn here.");
  writeReply(f, 7, "Another plain reply", "Nothing drawn here either.");
  writeReply(f, 8, "Build folder", PATH_REPLY);
  writeReply(f, 9, "Diagram details", DETAILS_REPLY);
  LOADING.forEach((_d, i) => writeReply(f, LOADING_FIRST + i, `Loading diagram ${i}`, loadingReply(i)));
});

async function newPage(browser: Browser): Promise<Page> {
  const context = await browser.newContext({ colorScheme: "light", viewport: { width: 1280, height: 860 } });
  return context.newPage();
}

async function openSession(page: Page, session: string, first: string): Promise<void> {
  await page.goto(running.server.url + scoped(`/sessions/${session}`));
  await page.locator(`[data-session-pane="${session}"]`).getByText(first).waitFor();
}

/** What a drawn diagram shows: its text (without its style sheets), the
 * elements of the kinds a label must never make, and its links (address,
 * target and rel). */
interface Drawn {
  text: string;
  elements: string[];
  links: string[];
}

/** Each diagram block of a session's pane, once all `count` are drawn (a
 * kind left undrawn is named by the caller rather than by this wait): what
 * it shows, or null for a block shown as its text. */
async function drawnBlocks(page: Page, session: string, count: number, name: string): Promise<(Drawn | null)[]> {
  await page.waitForFunction((n) => document.querySelectorAll(".markdown .diagram > svg").length === n, count, { timeout: 30_000 })
    .catch(() => undefined);
  await shot(page, name);
  return page.locator(`[data-session-pane="${session}"] .markdown > pre`).evaluateAll((blocks) => blocks.map((b) => {
    const svg = b.querySelector(".diagram > svg");
    if (svg === null) return null;
    const text = svg.cloneNode(true) as Element;
    text.querySelectorAll("style").forEach((s) => s.remove());
    return {
      text: (text.textContent ?? "").replace(/\s+/gu, " "),
      elements: Array.from(svg.querySelectorAll("form, input, button, textarea, img, math, table, svg svg"), (e) => e.outerHTML.slice(0, 80)),
      links: Array.from(svg.querySelectorAll("a"), (a) => [a.getAttribute("href"), a.getAttribute("target"), a.getAttribute("rel")].join(" ")),
    };
  }));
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

  it("show their labels as written in every kind, \"<\" and \">\" included", async () => {
    const page = await newPage(running.browser);
    try {
      await openSession(page, LABELS_SESSION, "Here are the labels.");
      const drawn = await drawnBlocks(page, LABELS_SESSION, LABELLED.length, "diagram-labels");
      LABELLED.forEach((d, i) => {
        const text = drawn[i]?.text;
        assert.ok(text !== undefined, `the ${d.kind} diagram is drawn`);
        for (const label of d.labels) assert.ok(text.includes(label), `the ${d.kind} diagram shows "${label}": ${text}`);
      });
    } finally {
      await page.context().close();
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
  it("show every label as written, annotations and tags included, and make no element of it", async () => {
    const page = await newPage(running.browser);
    try {
      await openSession(page, WRITTEN_SESSION, "Here are the annotations.");
      const drawn = await drawnBlocks(page, WRITTEN_SESSION, WRITTEN.length, "diagram-annotations");
      // Every row's faults at once.
      const faults = WRITTEN.flatMap((d, i) => {
        const shown = drawn[i];
        if (shown === null || shown === undefined) return [`the ${d.kind} diagram is not drawn`];
        const links = (d.links ?? []).map((href) => `${href} _blank noopener noreferrer`);
        return [
          ...d.labels.filter((label) => !shown.text.includes(label)).map((label) => `the ${d.kind} diagram does not show "${label}": ${shown.text}`),
          ...shown.elements.map((e) => `the ${d.kind} diagram makes an element of a label: ${e}`),
          ...(shown.links.join() === links.join() ? [] : [`the ${d.kind} diagram's links are ${JSON.stringify(shown.links)}`]),
        ];
      });
      assert.deepEqual(faults, []);
    } finally {
      await page.context().close();
    }
  });

  for (const [i, d] of LOADING.entries()) {
    it(`load no address they name, and another session of the same browser shows at once: ${d.name}`, async () => {
      const context = await running.browser.newContext({ colorScheme: "light", viewport: { width: 1280, height: 860 } });
      try {
        // A page of the app already open, as another tab would be.
        const other = await context.newPage();
        await openSession(other, PLAIN_SESSION, "Nothing drawn here.");
        const page = await context.newPage();
        const asked: string[] = [];
        page.on("request", (r) => asked.push(r.url()));
        await openSession(page, session(LOADING_FIRST + i), `Loading diagram ${i}.`);
        // Whatever the diagram loads, it has asked for once the next one is drawn.
        await page.locator(".markdown .diagram svg", { hasText: "After" }).waitFor({ timeout: 15_000 }).catch(() => undefined);
        await shot(page, `diagram-loading-${i}`);

        await other.getByRole("link", { name: "Another plain reply", exact: true }).click();
        const shown = other.locator(`[data-session-pane="${OTHER_PLAIN_SESSION}"]`).getByText("Nothing drawn here either.").waitFor({ timeout: 5_000 });
        await assert.doesNotReject(shown, `another session shows within 5 s after the ${d.name}`);
        assert.deepEqual(asked.filter((url) => url.includes("/api/events?")), [], `the ${d.name} load nothing`);
      } finally {
        await context.close();
      }
    });
  }

  it("show a message with a Windows path of hex-letter folders in a label at once, drawn", async () => {
    const page = await newPage(running.browser);
    try {
      await page.goto(running.server.url + scoped(`/sessions/${PATH_SESSION}`));
      const pane = page.locator(`[data-session-pane="${PATH_SESSION}"]`);
      await pane.getByText("Here is the build folder.").waitFor({ timeout: 15_000 });
      await pane.locator(".markdown .diagram svg", { hasText: "Built" }).waitFor({ timeout: 30_000 });
      await shot(page, "diagram-hex-path");
      assert.ok((await pane.locator(".markdown .diagram").textContent())!.includes(HEX_PATH));
      // Each label is laid out on one line, as the renderer measured it: a line more would be cut off.
      const lines = await pane.locator(".markdown .diagram foreignObject").evaluateAll((labels) =>
        labels
          .filter((label) => label.textContent !== "")
          .map((label) => {
            const text = document.createTreeWalker(label, NodeFilter.SHOW_TEXT);
            let count = 0;
            for (let node = text.nextNode(); node !== null; node = text.nextNode()) {
              const range = document.createRange();
              range.selectNodeContents(node);
              count += range.getClientRects().length;
            }
            return [label.textContent, count];
          }),
      );
      assert.deepEqual(lines, [[HEX_PATH, 1], ["Built", 1], [PLAIN_PATH, 1]]);
    } finally {
      await page.context().close();
    }
  });

  it("load no icon that a participant's details name, from another diagram's title", async () => {
    const page = await newPage(running.browser);
    const asked: string[] = [];
    page.on("request", (r) => asked.push(new URL(r.url()).pathname + new URL(r.url()).search));
    try {
      await openSession(page, DETAILS_SESSION, "Here are the details.");
      const pane = page.locator(`[data-session-pane="${DETAILS_SESSION}"]`);
      // The renderer draws one diagram at a time: once the last is drawn, the others have been.
      await pane.locator(".markdown .diagram svg", { hasText: "After" }).waitFor({ timeout: 30_000 });
      await shot(page, "diagram-details");
      assert.deepEqual(asked.filter((url) => url.startsWith(DETAILS_ADDRESS)), []);
      assert.ok((await pane.locator(".markdown .diagram svg", { hasText: "Titled" }).count()) === 1, "the titled diagram is drawn");
      const blocks = await pane.locator(".markdown > pre").evaluateAll((pres) => pres.map((p) => p.textContent));
      assert.ok(blocks.includes(DETAILED), "the block with details is shown as its text");
    } finally {
      await page.context().close();
    }
  });

  it("leave nothing outside the conversation when the renderer cannot read them, also after another session", async () => {
    const page = await newPage(running.browser);
    // What the page holds outside its conversation: nothing but the app.
    const outside = () => page.evaluate(() => ({
      elements: Array.from(document.body.children).filter((e) => e.id !== "root" && (e.textContent ?? "").includes("Syntax error")).length,
      svgs: document.querySelectorAll("body > :not(#root) svg").length,
      height: document.documentElement.scrollHeight,
      window: window.innerHeight,
    }));
    try {
      await openSession(page, BAD_SESSION, "Here are unreadable diagrams.");
      const pane = page.locator(`[data-session-pane="${BAD_SESSION}"]`);
      await pane.locator(".markdown .diagram svg", { hasText: "After" }).waitFor({ timeout: 30_000 });
      await shot(page, "diagram-unreadable");
      const blocks = await pane.locator(".markdown > pre").evaluateAll((pres) => pres.map((p) => p.textContent));
      assert.deepEqual(blocks.slice(0, BAD.length), BAD);
      const rest = await outside();
      assert.deepEqual(rest, { elements: 0, svgs: 0, height: rest.window, window: rest.window });

      await page.getByRole("link", { name: "Plain reply", exact: true }).click();
      await page.locator(`[data-session-pane="${PLAIN_SESSION}"]`).getByText("Nothing drawn here.").waitFor();
      await page.getByRole("link", { name: "Unreadable diagrams", exact: true }).click();
      await pane.locator(".markdown .diagram svg", { hasText: "After" }).waitFor({ timeout: 30_000 });
      const back = await outside();
      assert.deepEqual(back, { elements: 0, svgs: 0, height: back.window, window: back.window });
    } finally {
      await page.context().close();
    }
  });
});
