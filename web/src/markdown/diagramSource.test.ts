import { describe, expect, it } from "vitest";
import { cleanDiagramSource, diagramText, MAX_DIAGRAM_SOURCE } from "./diagramSource";

const IMG = "<img src=x onerror=alert(1)>";
const SHOWN_IMG = "#lt;img src=x onerror=alert(1)>";

describe("diagram source: configuration is dropped", () => {
  it.each([
    ["an init directive", '%%{init: {"theme": "dark"}}%%\ngraph TD\nA-->B', "\ngraph TD\nA-->B"],
    ["blanks inside the directive", '%%{ init : {"theme": "dark"} }%%\ngraph TD', "\ngraph TD"],
    ["the long spelling", '%%{initialize: {"theme": "dark"}}%%\ngraph TD', "\ngraph TD"],
    ["a directive over several lines", '%%{init: {\n  "themeCSS": ".a{}"\n}}%%\ngraph TD', "\ngraph TD"],
    ["a directive after the diagram's first line", 'graph TD\n%%{init: {"theme": "dark"}}%%\nA-->B', "graph TD\n\nA-->B"],
    ["a directive never closed runs to the end", 'graph TD\nA-->B\n%%{init: {"theme": "dark"', "graph TD\nA-->B\n"],
    ["a directive rejoined from the text around another", '%%%%{x}%%{init: {"theme": "dark"}}%%\ngraph TD', "\ngraph TD"],
    ["front matter", "---\nconfig:\n  theme: dark\n---\ngraph TD", "graph TD"],
    ["indented front matter", "  ---\n  config:\n    theme: dark\n  ---\ngraph TD", "graph TD"],
    ["front matter with Windows line ends", "---\r\ntitle: x\r\n---\r\ngraph TD\r\nA-->B", "graph TD\nA-->B"],
    ["front matter ending the text", "---\ntitle: x\n---", ""],
    ["front matter brought to the start by a dropped directive", '%%{init: {}}%%---\nconfig:\n  theme: dark\n---\ngraph TD', "graph TD"],
    ["two front matters", "---\ntitle: a\n---\n---\nconfig: {}\n---\ngraph TD", "graph TD"],
    ["a comment stays", "graph TD\n%% a note\nA-->B", "graph TD\n%% a note\nA-->B"],
    ["links of three dashes stay", "graph LR\nA --- B\n---\nC", "graph LR\nA --- B\n---\nC"],
    ["four dashes are no front matter", "----\ngraph TD", "----\ngraph TD"],
  ])("%s", (_name, source, cleaned) => {
    expect(cleanDiagramSource(source)).toBe(cleaned);
  });
});

describe("diagram source: tags are shown as text", () => {
  it.each([
    ["a tag with a handler", `A["a ${IMG}"]`, `A["a ${SHOWN_IMG}"]`],
    ["capitals", "A[<IMG SRC=x ONERROR=alert(1)>]", "A[#lt;IMG SRC=x ONERROR=alert(1)>]"],
    ["no blank before the handler", "a<svg/onload=alert(1)>", "a#lt;svg/onload=alert(1)>"],
    ["an end tag", "</style><img>", "#lt;/style>#lt;img>"],
    ["a comment", "<!-- x -->", "#lt;!-- x -->"],
    ["a tag never closed", "A[<img src=x onerror=alert(1) ]", "A[#lt;img src=x onerror=alert(1) ]"],
    ["a tag inside a tag", "<<img src=x>img src=x onerror=alert(1)>", "<#lt;img src=x>img src=x onerror=alert(1)>"],
    ["a break made into a tag", "<br onerror=alert(1)>", "#lt;br onerror=alert(1)>"],
    ["a tag in a markdown label", `A["\`**b** ${IMG}\`"]`, `A["\`**b** ${SHOWN_IMG}\`"]`],
    ["a tag in a gantt title", `gantt\ntitle Plan ${IMG}`, `gantt\ntitle Plan ${SHOWN_IMG}`],
    // Node data is YAML, and some diagrams take JSON: both read escapes.
    ["a YAML escape of the tag's start", String.raw`A@{ label: "\x3cimg src=x onerror=alert(1)>" }`, `A@{ label: "${SHOWN_IMG}" }`],
    ["a long YAML escape", String.raw`A@{ label: "\U0000003Cimg>" }`, 'A@{ label: "#lt;img>" }'],
    ["a JSON escape", String.raw`links A: {"\u003Cimg src=x>": "https://example.com"}`, 'links A: {"#lt;img src=x>": "https://example.com"}'],
    ["an escape of the tag's name", String.raw`A@{ label: "<\x69mg src=x onerror=alert(1)>" }`, String.raw`A@{ label: "#lt;\x69mg src=x onerror=alert(1)>" }`],
    // The renderer draws its own entities and HTML's as characters.
    ["entities stay as they are", "&lt;img src=x&gt; #60;img", "&lt;img src=x&gt; #60;img"],
    ["line breaks stay", "a<br>b<br/>c<BR />d", "a<br>b<br/>c<BR />d"],
    ["annotations stay", "class A {\n<<interface>>\n}\nstate c <<choice>>", "class A {\n<<interface>>\n}\nstate c <<choice>>"],
    ["arrows and comparisons stay", "A <--> B\nShape <|-- Circle\nA->>B: x < y, a<1", "A <--> B\nShape <|-- Circle\nA->>B: x < y, a<1"],
    // A sankey's reader takes ASCII only; HTML's entity is ASCII.
    ["a sankey's names", "sankey-beta\nA<b,B,10\nB,<img src=x>,5", "sankey-beta\nA&lt;b,B,10\nB,&lt;img src=x>,5"],
    ["a sankey after comments and blank lines", "%% flows\n\n  sankey\nA<b,B,10", "%% flows\n\n  sankey\nA&lt;b,B,10"],
    ["an escape in a sankey", String.raw`sankey-beta` + "\n" + String.raw`\x3cimg>,B,1`, "sankey-beta\n&lt;img>,B,1"],
    // Math is read by a TeX reader, which takes no entity.
    ["math", 'A["$$x<y$$ or $$a > b$$"]', 'A["$$x\\lt y$$ or $$a \\gt  b$$"]'],
    ["a tag in math", "A[$$<img src=x onerror=alert(1)>$$]", "A[$$\\lt img src=x onerror=alert(1)\\gt $$]"],
    ["math ends with its line", "A[$$x<y]\nB[z$$]", "A[$$x#lt;y]\nB[z$$]"],
  ])("%s", (_name, source, cleaned) => {
    expect(cleanDiagramSource(source)).toBe(cleaned);
  });
});

// Cleaning took time growing with the square of the text's length, and
// with its cube for front matter after front matter: minutes for each of
// these. The runner's time limit for a test catches that coming back. The
// front matter row stays under the renderer's size limit, as the page cleans
// such a source.
const FLOW_LINE = '%%{init: {"theme": "dark"}}%%A[x <img src=x> y] --> B<br>C\n';
const FLOW_LINES = Math.ceil(2 ** 20 / FLOW_LINE.length);
const FRONT_MATTERS = 4_000;
const REJOINED = Math.ceil(2 ** 20 / "%%%{}%%".length);

describe("diagram source: a long source is cleaned in time", () => {
  it.each([
    ["1 MB of directives and tags", "graph TD\n" + FLOW_LINE.repeat(FLOW_LINES), "graph TD\n" + "A[x #lt;img src=x> y] --> B<br>C\n".repeat(FLOW_LINES)],
    ["front matter after front matter", "---\na: 1\n---\n".repeat(FRONT_MATTERS) + "graph TD", "graph TD"],
    // Each "%%%{}%%" keeps one "%", which with the next one's first two makes a directive.
    ["1 MB of directives rejoined", "%%%{}%%".repeat(REJOINED), "%".repeat(REJOINED)],
  ])("%s", (_name, source, cleaned) => {
    expect(cleanDiagramSource(source)).toBe(cleaned);
  });
});

describe("diagram source: the renderer's size limit", () => {
  const drawable = "graph TD\n" + "%".repeat(MAX_DIAGRAM_SOURCE - "graph TD\n".length);
  it.each([
    ["a source at the limit is drawn", drawable, drawable],
    ["a longer one is not", drawable + "%", null],
    ["nor one the cleaning makes longer", drawable.slice(0, -1) + "<i", null],
    ["one the cleaning makes short enough is not either", "%%{x}%%" + drawable, null],
  ])("%s", (_name, source, text) => {
    expect(diagramText(source)).toBe(text);
  });
});
