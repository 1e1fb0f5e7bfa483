// The comments window in Chromium against the real server: the list grouped
// by item, search, the keys, resolving with undo, and the states.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import type { Browser } from "playwright-core";
import { FIX, launchBrowser, startServer, until, type Server } from "./harness.js";
import { api, openPage, shot } from "./windows-harness.js";

let server: Server;
let browser: Browser;
let artifactUrl: string;

interface Payload {
  comments: { id: string; body: string; resolvedAt?: string | null }[];
  artifacts: { url: string; title: string }[];
}

const comments = () => api<Payload>(server, "GET", "/api/sessions").then((p) => p.comments);

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  const p = await api<Payload>(server, "GET", "/api/sessions");
  artifactUrl = p.artifacts.find((a) => a.title === "Parser notes")!.url;
  await api(server, "POST", "/api/comments", { target: { kind: "session", id: FIX.parser }, body: "The tokenizer drops the last byte" });
  await api(server, "POST", "/api/comments", { target: { kind: "session", id: FIX.parser }, body: "Add a test for **empty** input" });
  await api(server, "POST", "/api/comments", { target: { kind: "artifact", url: artifactUrl }, body: "Notes need a summary" });
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

describe("comments window", () => {
  it("lists the comments grouped by item, newest first, and searches them", async () => {
    const { context, page } = await openPage(browser, server, "/comments");
    assert.equal(await page.evaluate(() => window.name), "quillow-comments");
    const list = page.getByRole("region", { name: "Comments", exact: true });
    const parser = list.getByRole("region", { name: "Fix the parser" });
    await parser.waitFor();
    assert.deepEqual(await parser.locator(".comment-row-body").allTextContents(), ["Add a test for **empty** input", "The tokenizer drops the last byte"]);
    await list.getByRole("region", { name: "Parser notes" }).waitFor();
    const open = page.getByRole("button", { name: /^Open\s*3$/ });
    assert.equal(await open.getAttribute("aria-pressed"), "true");
    // The group of the newest comment comes first, and its comment is selected.
    assert.equal(await list.locator('.comment-row[aria-current="true"] .comment-row-body').textContent(), "Notes need a summary");
    // A chosen comment shows in full on the right.
    await parser.getByText("Add a test for **empty** input").click();
    const detail = page.getByRole("region", { name: "Comment", exact: true });
    // As in the session pane: the text as written.
    await detail.getByText("Add a test for **empty** input", { exact: true }).waitFor();
    await shot(page, "comments-light");

    await page.getByRole("searchbox", { name: "Search comments" }).fill("summary");
    await list.locator(".comment-row").first().waitFor();
    assert.deepEqual(await list.locator(".comment-row-body").allTextContents(), ["Notes need a summary"]);
    // The title of what a comment is about matches too.
    await page.getByRole("searchbox", { name: "Search comments" }).fill("parser byte");
    await list.getByText("The tokenizer drops the last byte").waitFor();
    assert.equal(await list.locator(".comment-row").count(), 1);
    await page.getByRole("searchbox", { name: "Search comments" }).fill("nothing like this");
    await page.getByText("All clear").waitFor();
    await context.close();
  });

  it("moves with J and K, resolves with E and undoes it with Undo or Ctrl-Z", async () => {
    const { context, page } = await openPage(browser, server, "/comments", { colorScheme: "dark" });
    const list = page.getByRole("region", { name: "Comments", exact: true });
    await list.locator(".comment-row").first().waitFor();
    const current = list.locator('.comment-row[aria-current="true"]');
    await page.keyboard.press("j");
    await page.keyboard.press("j");
    await page.keyboard.press("j");
    assert.equal(await current.locator(".comment-row-body").textContent(), "The tokenizer drops the last byte");
    await page.keyboard.press("k");
    assert.equal(await current.locator(".comment-row-body").textContent(), "Add a test for **empty** input");
    await page.keyboard.press("j");
    await page.keyboard.press("e");
    await page.getByText("Comment resolved").waitFor();
    await until(async () => (await comments()).find((c) => c.body.startsWith("The tokenizer"))?.resolvedAt, "the comment to be resolved");
    await list.getByText("The tokenizer drops the last byte").waitFor({ state: "detached" });
    // The selection moves to the comment now nearest its place.
    assert.equal(await current.locator(".comment-row-body").textContent(), "Add a test for **empty** input");
    await shot(page, "comments-dark");

    await page.getByRole("button", { name: "Undo" }).click();
    await until(async () => !(await comments()).find((c) => c.body.startsWith("The tokenizer"))?.resolvedAt, "the comment to be open again");
    await list.getByText("The tokenizer drops the last byte").waitFor();
    // The undone toast leaves (after its closing animation) before the next resolve shows its own.
    await page.getByText("Comment resolved").waitFor({ state: "detached" });

    // While the toast shows, Ctrl-Z undoes the resolve as its button does.
    await list.getByText("The tokenizer drops the last byte").click();
    await page.keyboard.press("e");
    await until(async () => (await comments()).find((c) => c.body.startsWith("The tokenizer"))?.resolvedAt, "the comment to be resolved again");
    await page.getByText("Comment resolved").waitFor();
    await page.keyboard.press("Control+z");
    await until(async () => !(await comments()).find((c) => c.body.startsWith("The tokenizer"))?.resolvedAt, "Ctrl-Z to reopen the comment");
    await list.getByText("The tokenizer drops the last byte").waitFor();
    await page.getByText("Comment resolved").waitFor({ state: "detached" });
    await context.close();
  });

  it("shows resolved comments under their state and reopens one", async () => {
    const id = (await comments()).find((c) => c.body === "Notes need a summary")!.id;
    await api(server, "PATCH", `/api/comments/${id}`, { resolved: true });
    const { context, page } = await openPage(browser, server, "/comments");
    await page.getByRole("button", { name: /^Resolved\s*1$/ }).click();
    const list = page.getByRole("region", { name: "Comments", exact: true });
    await list.getByText("Notes need a summary").waitFor();
    const detail = page.getByRole("region", { name: "Comment", exact: true });
    await detail.getByRole("button", { name: "Reopen" }).click();
    await until(async () => !(await comments()).find((c) => c.id === id)?.resolvedAt, "the comment to be reopened");
    await page.getByText("All clear").waitFor();
    await context.close();
  });

  it("opens what a comment is about in the main window", async () => {
    const { context, page } = await openPage(browser, server, "/comments");
    await page.getByRole("region", { name: "Comments", exact: true }).locator(".comment-row").first().waitFor();
    // Without a main window the page opens the address itself.
    const popup = context.waitForEvent("page");
    await page.keyboard.press("Enter");
    const main = await popup;
    await main.waitForURL(/\/artifacts\/parser-notes\?.*tab=artifacts/);
    await context.close();
  });

  it("shows the chosen comment in full, with its files and link chips, and one separator between meta parts", async () => {
    const png = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAIAAAAmkwkpAAAAEUlEQVR4nGP4z8DAwMDAwMAAAA8AAQfE5gYAAAAASUVORK5CYII=";
    const created = await api<{ id: string }>(server, "POST", "/api/comments", {
      target: { kind: "session", id: FIX.parser },
      body: "See the failing build\nhttps://www.example.org/builds/42",
      files: [{ name: "shot.png", data: png }],
    });
    await api(server, "PATCH", `/api/comments/${created.id}`, { body: "See the failing build, twice\nhttps://www.example.org/builds/42" });
    const { context, page } = await openPage(browser, server, "/comments");
    const list = page.getByRole("region", { name: "Comments", exact: true });
    await list.getByText(/^See the failing build, twice/u).click();
    const detail = page.getByRole("region", { name: "Comment", exact: true });
    await detail.getByText("See the failing build, twice", { exact: true }).waitFor();
    const thumb = detail.getByRole("img", { name: "shot.png" });
    await thumb.waitFor();
    await thumb.evaluate((i: HTMLImageElement) => (i.complete ? undefined : new Promise((done) => (i.onload = done))));
    assert.equal(await thumb.evaluate((i: HTMLImageElement) => i.naturalWidth), 4);
    const chip = detail.getByRole("link", { name: /example\.org/u });
    assert.equal(await chip.locator(".link-host").textContent(), "example.org");
    assert.equal(await chip.getAttribute("href"), "https://www.example.org/builds/42");

    // The meta lines as drawn, with what the styles add around each part.
    const drawn = (el: Element) => {
      const pseudo = (e: Element, which: "::before" | "::after") => {
        const c = getComputedStyle(e, which).content;
        return c === "none" || c === "normal" ? "" : c.replace(/^"(.*)"$/u, "$1");
      };
      const walk = (n: Node): string =>
        n.nodeType === Node.TEXT_NODE
          ? (n.textContent ?? "")
          : n instanceof Element
            ? ` ${pseudo(n, "::before")}${Array.from(n.childNodes).map(walk).join("")}${pseudo(n, "::after")} `
            : "";
      return walk(el).replace(/\s+/gu, " ").trim();
    };
    const lines = [
      await detail.locator(".comment-meta").evaluate(drawn),
      await list.locator('.comment-row[aria-current="true"] .comment-meta').evaluate(drawn),
    ];
    for (const line of lines) {
      assert.match(line, / · edited$/u, line);
      assert.ok(line.split("·").every((part) => part.trim() !== ""), `doubled separator in "${line}"`);
    }
    await shot(page, "comments-detail-light");
    await context.close();
  });
  it("keeps the chosen comment's title, layouts and actions readable in the window however long the names of its session's layouts", async () => {
    const tab = `/sessions/${FIX.parser}`;
    const model = { version: 1, root: { type: "tabset", id: "main", tabs: [{ id: tab, data: { href: tab } }], selectedId: tab } };
    await api(server, "POST", "/api/layouts", { name: "Default", model });
    await api(server, "POST", "/api/layouts", { name: "DnD of sessions and artifacts between split panes and floating groups", model });
    // 800 px, the popup's own 1040 px, and 1280 px; light and dark.
    for (const [width, colorScheme] of [[800, "light"], [1040, "light"], [1280, "light"], [800, "dark"], [1040, "dark"], [1280, "dark"]] as const) {
      const { context, page } = await openPage(browser, server, "/comments", { width, colorScheme });
      await page.getByRole("region", { name: "Comments", exact: true }).getByText("The tokenizer drops the last byte").click();
      const detail = page.getByRole("region", { name: "Comment", exact: true });
      const header = detail.locator(".detail-header");
      const groups = header.locator(".detail-groups");
      await groups.getByText(/^· Default, DnD of sessions/u).waitFor();
      const pane = (await detail.boundingBox())!;
      const within = `at ${width} px, ${colorScheme}`;
      for (const name of ["Open", "Open in Claude"]) {
        const box = (await header.getByRole("button", { name, exact: true }).boundingBox())!;
        assert.ok(box.x >= pane.x && box.x + box.width <= pane.x + pane.width && box.x + box.width <= width, `"${name}" at x ${box.x}–${box.x + box.width}, the pane ends at ${pane.x + pane.width}, ${within}`);
      }
      // The title and the layouts' names show whole, wrapping rather than
      // giving way: none of their lines is cut, and each is drawn inside
      // the pane.
      for (const [part, text] of [[header.getByRole("heading", { name: "Fix the parser" }), "Fix the parser"], [groups, "· Default, DnD of sessions and artifacts between split panes and floating groups"]] as const) {
        assert.equal(await part.textContent(), text);
        // Neither it nor a box around it in the header clips it.
        const clipped = await part.evaluate((e) => {
          for (let b: Element | null = e; b && !b.classList.contains("detail-header"); b = b.parentElement) {
            if (getComputedStyle(b).display !== "inline" && (b.scrollWidth > b.clientWidth + 1 || b.scrollHeight > b.clientHeight + 1)) return b.className;
          }
          return null;
        });
        assert.equal(clipped, null, `"${text.slice(0, 20)}" is cut ${within}`);
        for (const line of await part.evaluate((e) => Array.from(e.getClientRects()).map((r) => ({ x: r.x, width: r.width })))) {
          assert.ok(line.x >= pane.x && line.x + line.width <= pane.x + pane.width + 0.5, `a line of "${text.slice(0, 20)}" at x ${line.x}–${line.x + line.width}, the pane ends at ${pane.x + pane.width}, ${within}`);
        }
      }
      // The title keeps its line, the layouts' names following it.
      const titleLines = await header.getByRole("heading", { name: "Fix the parser" }).evaluate((e) => e.getClientRects().length);
      assert.equal(titleLines, 1, `the title's lines ${within}`);
      await shot(page, `comments-two-layouts-${width}-${colorScheme}`);
      await context.close();
    }
  });

});
