// Key hints and what they sit on, in Chromium against the real server: every
// menu's highlighted item keeps its texts and key hints readable (WCAG AA,
// 4.5:1, computed from the page's own styles) in light and dark; a session
// row keeps its pin count apart from its time; and every hint names the keys
// of the system the page runs on.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import type { Browser, BrowserContext, Locator, Page } from "playwright-core";
import { FIX, launchBrowser, startServer, until, type Server } from "./harness.js";
import { hook, scoped } from "./windows-harness.js";

let server: Server;
let browser: Browser;

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  // A request of today, so the events window has a card to fold.
  await hook(server, FIX.parserCli, "UserPromptSubmit", { prompt: "Refactor the tokenizer loop", prompt_id: "p-1" });
  await hook(server, FIX.parserCli, "Stop");
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

async function newContext(options: { colorScheme?: "light" | "dark"; mac?: boolean } = {}): Promise<BrowserContext> {
  const context = await browser.newContext({ colorScheme: options.colorScheme ?? "light", viewport: { width: 1280, height: 860 } });
  if (options.mac) {
    await context.addInitScript(() => Object.defineProperty(Navigator.prototype, "platform", { get: () => "MacIntel" }));
  }
  return context;
}

async function open(context: BrowserContext, path: string): Promise<Page> {
  const page = await context.newPage();
  await page.goto(server.url + scoped(path));
  return page;
}

interface Contrast { text: string; ratio: number }

/** The contrast of every text of a menu item against what it is drawn on:
 * colours and opacities from the computed styles, blended over the
 * backgrounds below, by the WCAG formula. */
function contrasts(item: Locator): Promise<Contrast[]> {
  return item.evaluate((root) => {
    type Rgba = [number, number, number, number];
    const parse = (c: string): Rgba => {
      const srgb = /^color\(srgb ([^)]+)\)$/u.exec(c);
      if (srgb) {
        const [r, g, b, a] = srgb[1]!.replace("/", " ").split(/\s+/u).filter(Boolean).map(Number);
        return [r! * 255, g! * 255, b! * 255, a ?? 1];
      }
      const m = /^rgba?\(([^)]+)\)$/u.exec(c);
      if (!m) throw new Error(`colour ${c}`);
      const [r, g, b, a] = m[1]!.split(/[\s,/]+/u).filter(Boolean).map(Number);
      return [r!, g!, b!, a ?? 1];
    };
    const over = (top: Rgba, below: Rgba): Rgba => [0, 1, 2].map((i) => top[i]! * top[3] + below[i]! * (1 - top[3])).concat(1) as Rgba;
    const background = (el: Element): Rgba => {
      const layers: Rgba[] = [];
      for (let e: Element | null = el; e; e = e.parentElement) {
        const c = parse(getComputedStyle(e).backgroundColor);
        if (c[3] > 0) layers.push(c);
        if (c[3] >= 1) break;
      }
      let bg: Rgba = [255, 255, 255, 1];
      for (const l of layers.reverse()) bg = over(l, bg);
      return bg;
    };
    const luminance = ([r, g, b]: Rgba) => {
      const f = (v: number) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
      return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
    };
    const out: { text: string; ratio: number }[] = [];
    const visit = (el: Element) => {
      const own = Array.from(el.childNodes).filter((n) => n.nodeType === Node.TEXT_NODE).map((n) => n.textContent ?? "").join("").trim();
      if (own !== "") {
        const fg = parse(getComputedStyle(el).color);
        let opacity = 1;
        for (let e: Element | null = el; e && e !== root.parentElement; e = e.parentElement) opacity *= Number(getComputedStyle(e).opacity);
        const bg = background(el);
        const text = over([fg[0], fg[1], fg[2], fg[3] * opacity], bg);
        const [hi, lo] = [luminance(text), luminance(bg)].sort((a, b) => b - a);
        out.push({ text: own, ratio: (hi! + 0.05) / (lo! + 0.05) });
      }
      for (const c of Array.from(el.children)) visit(c);
    };
    visit(root);
    return out;
  });
}

/** Highlights every item of the open menu in turn and notes its contrasts. */
async function checkMenu(page: Page, name: string, low: string[]) {
  await page.getByRole("menu").last().waitFor();
  // Held by a mark of its own: a submenu opened on the way is another menu.
  const mark = name.replace(/\W+/gu, "-");
  await page.getByRole("menu").last().evaluate((el, m) => el.setAttribute("data-checked-menu", m), mark);
  const menu = page.locator(`[data-checked-menu="${mark}"]`);
  // Items that open a submenu are left out: the submenu would cover the rest.
  const items = menu.locator('[role="menuitem"]:not([aria-haspopup]), [role="menuitemradio"], [role="menuitemcheckbox"]');
  const n = await items.count();
  assert.ok(n > 0, `${name}: no items`);
  let checked = 0;
  for (let i = 0; i < n; i++) {
    const item = items.nth(i);
    if ((await item.getAttribute("data-disabled")) !== null) continue;
    await item.hover();
    await until(async () => (await item.getAttribute("data-highlighted")) !== null, `${name}: item ${i} highlighted`);
    for (const c of await contrasts(item)) {
      if (c.ratio < 4.5) low.push(`${name}: "${c.text}" ${c.ratio.toFixed(2)}:1`);
    }
    checked++;
  }
  assert.ok(checked > 0, `${name}: nothing highlighted`);
  // Escape closes an open submenu first, then the menu.
  for (let i = 0; i < 3 && (await menu.count()) > 0; i++) {
    await page.keyboard.press("Escape");
    await menu.waitFor({ state: "detached", timeout: 2_000 }).catch(() => undefined);
  }
  assert.equal(await menu.count(), 0, `${name}: still open`);
}

describe("hints", () => {
  for (const scheme of ["light", "dark"] as const) {
    it(`keeps every highlighted menu item readable, ${scheme}`, async () => {
      const context = await newContext({ colorScheme: scheme });
      const page = await open(context, `/sessions/${FIX.parser}`);
      const pane = page.locator(`[data-session-pane="${FIX.parser}"]`);
      await pane.waitFor();
      const low: string[] = [];

      await pane.getByRole("button", { name: /Fix the parser/ }).first().click();
      await checkMenu(page, "session menu", low);

      await pane.getByRole("textbox", { name: "Comment" }).fill("A note");
      await pane.getByRole("button", { name: "More ways to send" }).click();
      await checkMenu(page, "more ways to send", low);

      await page.getByRole("button", { name: /^Account / }).click();
      await checkMenu(page, "account menu", low);

      await page.getByRole("button", { name: "Display options" }).click();
      await checkMenu(page, "display options", low);

      await page.getByRole("tab", { name: "All sessions" }).click();
      await page.getByRole("link", { name: "Fix the parser", exact: true }).first().click({ button: "right" });
      await checkMenu(page, "session row menu", low);

      assert.deepEqual(low, []);
      await context.close();
    });
  }

  it("keeps a session row's pin count apart from its time", async () => {
    const context = await newContext();
    const page = await context.newPage();
    // The fixture pins nothing: the answer gets a pinned session.
    await page.route(/\/api\/sessions(\?|$)/u, async (route) => {
      const r = await route.fetch();
      const p = (await r.json()) as { sessions: { id: string; pins: number }[] };
      for (const s of p.sessions) if (s.id === FIX.parser) s.pins = 1;
      await route.fulfill({ response: r, json: p });
    });
    await page.goto(server.url + scoped("/"));
    await page.getByRole("tab", { name: "All sessions" }).click();
    const row = page.locator(".row", { has: page.getByRole("link", { name: "Fix the parser", exact: true }) }).first();
    const pins = row.locator(".row-pins");
    await pins.waitFor();
    const gap = await row.evaluate((el) => {
      const count = el.querySelector(".row-pins > span")!.getBoundingClientRect();
      const time = el.querySelector(".row-time")!;
      const style = getComputedStyle(time);
      const ctx = document.createElement("canvas").getContext("2d")!;
      ctx.font = `${style.fontSize} ${style.fontFamily}`;
      return { gap: time.getBoundingClientRect().left - count.right, space: ctx.measureText(" ").width };
    });
    // More than a word space apart: "1" and "9 min ago" must not read as "1 9 min ago".
    assert.ok(gap.gap >= 2 * gap.space, `the pin count is ${gap.gap.toFixed(1)} px from the time; a space is ${gap.space.toFixed(1)} px`);
    await context.close();
  });

  const systems = [
    {
      name: "Linux",
      mac: false,
      hide: "Hide with Ctrl+B",
      jump: "Jump to anything (Ctrl+Shift+K)",
      palette: ["Alt+↵", "Ctrl+↵"],
      fold: "Fold or unfold; Alt click folds or unfolds every card",
      add: "Add comment (Ctrl+↵)",
      addAndSend: "Ctrl+Shift+↵",
      layouts: "Switch layouts: hold Ctrl and press `, Shift to go back",
    },
    {
      name: "macOS",
      mac: true,
      hide: "Hide with ⌘B",
      jump: "Jump to anything (⇧⌘K)",
      palette: ["⌥↵", "⌘↵"],
      fold: "Fold or unfold; ⌥ click folds or unfolds every card",
      add: "Add comment (⌘↵)",
      addAndSend: "⇧⌘↵",
      layouts: "Switch layouts: hold ⌃ and press `, ⇧ to go back",
    },
  ];
  for (const sys of systems) {
    it(`names the keys of ${sys.name}`, async () => {
      const context = await newContext({ mac: sys.mac });
      const comments = await open(context, "/comments");
      assert.equal((await comments.locator(".frame-hint").textContent())?.trim(), sys.hide);

      const events = await open(context, "/events");
      assert.equal(await events.locator(".card-toggle").first().getAttribute("title"), sys.fold);
      assert.equal((await events.locator(".frame-hint").textContent())?.trim(), sys.hide);

      const main = await open(context, `/sessions/${FIX.parser}`);
      await main.getByRole("button", { name: "Jump to anything" }).hover();
      assert.equal((await main.getByRole("tooltip").textContent())?.trim(), sys.jump);
      assert.equal(await main.getByRole("region", { name: "Layouts" }).getByRole("button", { name: /^Layouts/ }).getAttribute("title"), sys.layouts);

      const pane = main.locator(`[data-session-pane="${FIX.parser}"]`);
      await pane.getByRole("textbox", { name: "Comment" }).fill("A note");
      assert.equal(await pane.getByRole("button", { name: "Add comment" }).getAttribute("title"), sys.add);
      await pane.getByRole("button", { name: "More ways to send" }).click();
      assert.equal(await main.getByRole("menuitem", { name: /Add & send/ }).locator("kbd").textContent(), sys.addAndSend);
      await main.keyboard.press("Escape");

      await main.getByRole("button", { name: "Jump to anything" }).click();
      const footer = (await main.getByRole("dialog").locator(".hint kbd").allTextContents()).join(" ");
      for (const key of sys.palette) assert.ok(footer.split(" ").includes(key), `palette footer "${footer}" lacks ${key}`);
      await context.close();
    });
  }
});
