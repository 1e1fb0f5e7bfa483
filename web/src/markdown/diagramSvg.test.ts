import { describe, expect, it } from "vitest";
import { unescapedLabels } from "./diagramSvg";

describe("drawn diagram: labels escaped twice", () => {
  it.each([
    ["a sign", "<text>A&amp;lt;b &amp;gt; c</text>", "<text>A&lt;b &gt; c</text>"],
    ["the renderer's own escape and a space", "<text>a&amp;equals;b&amp;nbsp;c</text>", "<text>a&equals;b&nbsp;c</text>"],
    ["once only", "<text>&amp;amp;lt;</text>", "<text>&amp;lt;</text>"],
    ["a label escaped once stays", "<text>a &lt; b &amp; c &gt; d</text>", "<text>a &lt; b &amp; c &gt; d</text>"],
    ["other names stay", "<text>&amp;quot;&amp;lt</text>", "<text>&amp;quot;&amp;lt</text>"],
  ])("%s", (_name, svg, shown) => {
    expect(unescapedLabels(svg)).toBe(shown);
  });
});
