import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import { Attachment } from "./Attachment";
import { Markdown } from "./Markdown";

const html = (text: string) => renderToStaticMarkup(<Markdown text={text} />);

describe("markdown", () => {
  it.each([
    ["raw HTML is not rendered", "<script>alert(1)</script><b>x</b> text", (h: string) => !h.includes("<script") && !h.includes("<b>")],
    ["javascript links lose their target", "[x](javascript:alert(1))", (h: string) => !h.includes("javascript:") && !h.includes("<a")],
    ["data links lose their target", "[x](data:text/html,hi)", (h: string) => !h.includes("data:")],
    ["web links open in a new tab", "[x](https://example.com/a)", (h: string) => h.includes('<a href="https://example.com/a" target="_blank" rel="noopener noreferrer">x</a>')],
    ["claude links stay", "[open](claude://claude.ai/epitaxy/local_x)", (h: string) => h.includes('href="claude://claude.ai/epitaxy/local_x"')],
    ["images show only their alternative text", "![a cat](https://example.com/cat.png)", (h: string) => !h.includes("<img") && h.includes("a cat")],
    ["tables from GFM", "| a |\n|---|\n| b |", (h: string) => h.includes("<table>")],
    ["diagram blocks wait for the renderer", "```mermaid\ngraph TD; A-->B\n```", (h: string) => h.includes("graph TD; A--&gt;B") && !h.includes("<svg")],
  ])("%s", (_name, text, check) => {
    expect(check(html(text))).toBe(true);
  });
});

describe("attachments", () => {
  const id = "a".repeat(64);
  it.each([
    ["photo.PNG", `<img class="attachment-image" src="/api/files/${id}/photo.PNG" alt="photo.PNG" loading="lazy"/>`],
    ["drawing.svg", `<img class="attachment-image" src="/api/files/${id}/drawing.svg" alt="drawing.svg" loading="lazy"/>`],
    ["page.html", `<a class="attachment-file" href="/api/files/${id}/page.html" download="page.html">page.html</a>`],
    ["a b#.txt", `<a class="attachment-file" href="/api/files/${id}/a%20b%23.txt" download="a b#.txt">a b#.txt</a>`],
  ])("%s", (name, markup) => {
    expect(renderToStaticMarkup(<Attachment file={{ id, name }} />)).toBe(markup);
  });
});
