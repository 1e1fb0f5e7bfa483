import { describe, expect, it } from "vitest";
import { DIAGRAM_KINDS, shapeBlock, WORST_SHAPES } from "../testing/diagramShapes";
import { cleanDiagramSource, diagramText, MAX_DIAGRAM_SOURCE } from "./diagramSource";

const IMG = "<img src=x onerror=alert(1)>";
const SHOWN_IMG = "#lt;img src=x onerror=alert(1)>";

/** A table of sources, each with what cleaning makes of it. */
function cleaning(title: string, rows: readonly (readonly [string, string, string])[]): void {
  describe(title, () => {
    it.each(rows)("%s", (_name, source, cleaned) => {
      expect(cleanDiagramSource(source)).toBe(cleaned);
    });
  });
}

cleaning("diagram source: configuration is dropped", [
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
]);

cleaning("diagram source: tags are shown as text", [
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
  ["an annotation outside a class or state diagram", "<<interface>> a <<b>> c", "<#lt;interface>> a <#lt;b>> c"],
  ["arrows and comparisons stay", "A <--> B\nShape <|-- Circle\nA->>B: x < y, a<1", "A <--> B\nShape <|-- Circle\nA->>B: x < y, a<1"],
  // A sankey's reader takes ASCII only; HTML's entity is ASCII.
  ["a sankey's names", "sankey-beta\nA<b,B,10\nB,<img src=x>,5", "sankey-beta\nA&lt;b,B,10\nB,&lt;img src=x>,5"],
  ["a sankey after comments and blank lines", "%% flows\n\n  sankey\nA<b,B,10", "%% flows\n\n  sankey\nA&lt;b,B,10"],
  ["an escape in a sankey", String.raw`sankey-beta` + "\n" + String.raw`\x3cimg>,B,1`, "sankey-beta\n&lt;img>,B,1"],
  // Math is read by a TeX reader, which takes no entity.
  ["math", 'A["$$x<y$$ or $$a > b$$"]', 'A["$$x\\lt y$$ or $$a \\gt  b$$"]'],
  ["a tag in math", "A[$$<img src=x onerror=alert(1)>$$]", "A[$$\\lt img src=x onerror=alert(1)\\gt $$]"],
  ["math ends with its line", "A[$$x<y]\nB[z$$]", "A[$$x#lt;y]\nB[z$$]"],
]);

// Annotations are the renderer's own where its grammar reads them so, and
// text wherever it does not.
cleaning("diagram source: annotations", [
  ["a class's annotation line", "classDiagram\nclass Shape\n<<interface>> Shape", "classDiagram\nclass Shape\n<<interface>> Shape"],
  ["a class statement's", "classDiagram\nclass Shape <<interface>>", "classDiagram\nclass Shape <<interface>>"],
  ["a line of a class body", "classDiagram\nclass Shape {\n  <<interface>>\n  +draw()\n}", "classDiagram\nclass Shape {\n  <<interface>>\n  +draw()\n}"],
  ["a body on one line", "classDiagram\nclass Shape~T~ { <<service>> }", "classDiagram\nclass Shape~T~ { <<service>> }"],
  ["in a namespace", "classDiagram\nnamespace N {\nclass A {\n<<entity>>\n}\n<<form>> A\n}", "classDiagram\nnamespace N {\nclass A {\n<<entity>>\n}\n<<form>> A\n}"],
  ["after a body and a description", "classDiagram\naccDescr {\n<<b>> }\nclass A {\n+x\n}\n<<interface>> A", "classDiagram\naccDescr {\n<#lt;b>> }\nclass A {\n+x\n}\n<<interface>> A"],
  ["a member's text", "classDiagram\nclass A {\n  +a <<b>> c\n  <<x>> y\n}", "classDiagram\nclass A {\n  +a <#lt;b>> c\n  <#lt;x>> y\n}"],
  ["a relation's label", "classDiagram\nA --> B : <<uses>>\nA : +f() <<button>>", "classDiagram\nA --> B : <#lt;uses>>\nA : +f() <#lt;button>>"],
  ["a string over lines", 'classDiagram\nnote "x\n<<button>>"\nA "<<a>>" --> B', 'classDiagram\nnote "x\n<#lt;button>>"\nA "<#lt;a>>" --> B'],
  ["a generic and a title", "classDiagram\naccTitle: <<form>>\nclass A~<<b>>~", "classDiagram\naccTitle: <#lt;form>>\nclass A~<#lt;b>>~"],
  ["a state diagram's pseudo states", "stateDiagram-v2\nstate c <<choice>>\nstate f <<Fork>>\ns1 --> s2: <<interface>>", "stateDiagram-v2\nstate c <<choice>>\nstate f <<Fork>>\ns1 --> s2: <#lt;interface>>"],
  ["a flowchart", 'flowchart TD\nA["<<interface>>"] --> B[a <<b>> c]', 'flowchart TD\nA["<#lt;interface>>"] --> B[a <#lt;b>> c]'],
  ["a sequence's arrows stay", "sequenceDiagram\nA->>B: <<interface>>\nA<<->>B: x", "sequenceDiagram\nA->>B: <#lt;interface>>\nA<<->>B: x"],
  // A C4 diagram draws its labels as SVG text, which drops both signs.
  ["C4's signs", 'C4Context\nPerson(p, "x > 0?<br>y", "List<String> <<b>>")', 'C4Context\nPerson(p, "x #gt; 0?<br>y", "List#lt;String#gt; #lt;#lt;b#gt;#gt;")'],
]);

cleaning("diagram source: no address is loaded", [
  ["a class definition's url()", "stateDiagram-v2\nclassDef c fill:url(/api/events?n=1)", "stateDiagram-v2\nclassDef c fill:url#40;/api/events?n=1)"],
  ["capitals and CSS escapes", String.raw`style A fill:URL(x),stroke:u\72l(x),color:\75 rl(x),x:u\rl(x)`, String.raw`style A fill:URL#40;x),stroke:u\72l#40;x),color:\75 rl#40;x),x:u\rl#40;x)`],
  ["image sets and the rest", 'x:image-set("a" 1x) -webkit-image-set("a" 1x) src("a") image("a") cross-fade(a) element(#a)', 'x:image-set#40;"a" 1x) -webkit-image-set#40;"a" 1x) src#40;"a") image#40;"a") cross-fade#40;a) element#40;#a)'],
  ["a C4 element's style", 'C4Context\nUpdateElementStyle(p, $bgColor="url(/x)")', 'C4Context\nUpdateElementStyle(p, $bgColor="url#40;/x)")'],
  ["a label still reads it", 'flowchart TD\nA["new URL(path)"]', 'flowchart TD\nA["new URL#40;path)"]'],
  ["other functions stay", "fill:rgb(1,2,3);x:curl(a) urls(b) url\\(c) x-url(d)", "fill:rgb(1,2,3);x:curl(a) urls(b) url\\(c) x-url(d)"],
  ["a sankey holds no style", "sankey-beta\nurl(a),B,1", "sankey-beta\nurl(a),B,1"],
  ["a node's image on one line", 'flowchart TD\nA@{ img: "/x", label: "a}" }', 'flowchart TD\nA@{img: "",  img: "/x", label: "a}" }'],
  ["a line end in a string keeps one line", 'graph TD\nA@{ label: "a\nb" }', 'graph TD\nA@{img: "",  label: "a\nb" }'],
  ["node data over lines", 'flowchart TD\nA@{\n  shape: rect\n  label: "a}b"\n}', 'flowchart TD\nA@{\n  img: ""\n  shape: rect\n  label: "a}b"\n}'],
  ["node data from its first line", "flowchart TD\nA@{ shape: rect\n label: x }", 'flowchart TD\nA@{\n img: ""\n shape: rect\n label: x }'],
  ["after any name", "flowchart TD\nä@{ img: x }\na.b@{ img: x }", 'flowchart TD\nä@{img: "",  img: x }\na.b@{img: "",  img: x }'],
  ["a participant's icon", 'sequenceDiagram\nproperties A: {"icon": "/x"}\nproperties B: { }', 'sequenceDiagram\nproperties A: {"icon": "/x","icon":""}\nproperties B: { "icon":""}'],
  ["properties up to a statement's end", 'sequenceDiagram\nA->>B: x; Properties A: {"icon": "/x"} ; B->>A: y\nproperties B: {"a": 1}# a }', 'sequenceDiagram\nA->>B: x; Properties A: {"icon": "/x","icon":""} ; B->>A: y\nproperties B: {"a": 1,"icon":""}# a }'],
  ["no properties in a message", 'sequenceDiagram\nA->>B: properties A: {"a": 1}', 'sequenceDiagram\nA->>B: properties A: {"a": 1}'],
  // The reader starts a statement right after a block's "end" and after a description's brace too.
  ["properties after a block's end", 'sequenceDiagram\nloop x\nA->>B: y\nend END properties A: {"icon": "/x"}', 'sequenceDiagram\nloop x\nA->>B: y\nend END properties A: {"icon": "/x","icon":""}'],
  ["properties after a description", 'sequenceDiagram\naccDescr {\na; b\n} properties A: {"icon": "/x"}', 'sequenceDiagram\naccDescr {\na; b\n} properties A: {"icon": "/x","icon":""}'],
  // Details are read from the page's element of that id: no statement can be made of the word.
  ["a participant's details", "sequenceDiagram\ndetails A: title-id\nA->>B: x; DeTaIlS B: y", "sequenceDiagram\ndetail#115; A: title-id\nA->>B: x; DeTaIl#83; B: y"],
  ["details after a block's end", "sequenceDiagram\nloop x\nA->>B: y\nend details A: title-id", "sequenceDiagram\nloop x\nA->>B: y\nend detail#115; A: title-id"],
  ["the word anywhere, ended by any character but a word character", "sequenceDiagram\nA->>B: the details, detailsſ, detailsX, details_", "sequenceDiagram\nA->>B: the detail#115;, detail#115;ſ, detailsX, details_"],
  ["details in other kinds stay", "flowchart TD\nA[details] --> B", "flowchart TD\nA[details] --> B"],
  // A name is read as CSS reads it: "\75\72\6c" is "url", "\61 url" is "aurl".
  ["names made of escapes", String.raw`x:\75\72\6c(a) \61 url(b) \\url(c) -\77 ebkit-image(d)`, String.raw`x:\75\72\6c#40;a) \61 url(b) \\url(c) -\77 ebkit-image#40;d)`],
]);

// Cleaning took time growing with the square of the text's length, and
// with its cube for front matter after front matter: minutes for each of
// these. The runner's time limit for a test catches that coming back. The
// front matter row stays under the renderer's size limit, as the page cleans
// such a source.
const FLOW_LINE = '%%{init: {"theme": "dark"}}%%A[x <img src=x> y] --> B<br>C\n';
const FLOW_LINES = Math.ceil(2 ** 20 / FLOW_LINE.length);
const FRONT_MATTERS = 4_000;
const REJOINED = Math.ceil(2 ** 20 / "%%%{}%%".length);

cleaning("diagram source: a long source is cleaned in time", [
  ["1 MB of directives and tags", "graph TD\n" + FLOW_LINE.repeat(FLOW_LINES), "graph TD\n" + "A[x #lt;img src=x> y] --> B<br>C\n".repeat(FLOW_LINES)],
  ["front matter after front matter", "---\na: 1\n---\n".repeat(FRONT_MATTERS) + "graph TD", "graph TD"],
  // Each "%%%{}%%" keeps one "%", which with the next one's first two makes a directive.
  ["1 MB of directives rejoined", "%%%{}%%".repeat(REJOINED), "%".repeat(REJOINED)],
  // A style function's name is read from its start only, node data once.
  ["a name of 1 MB without a bracket", "graph TD\n" + "u".repeat(2 ** 20), "graph TD\n" + "u".repeat(2 ** 20)],
  ["node data opened again and again", "flowchart TD\nA@{" + "x@{".repeat(REJOINED), 'flowchart TD\nA@{img: "", ' + "x@{".repeat(REJOINED)],
  ["a participant's properties of 1 MB", "sequenceDiagram\nproperties A: {" + " ".repeat(2 ** 20) + "x", "sequenceDiagram\nproperties A: {" + " ".repeat(2 ** 20) + "x"],
  ["a class diagram of annotations", "classDiagram\n" + "class A {\n<<b>>\n}\n".repeat(REJOINED / 4), "classDiagram\n" + "class A {\n<<b>>\n}\n".repeat(REJOINED / 4)],
]);

// The shapes that cost time growing with the square of their length, or
// faster, when a pattern could read the same characters in several ways or
// a search started again for each match: each at the largest size a block
// may have, in each kind the cleaning reads apart. The runner's time limit
// for a test catches one coming back, if the runner itself is not held.
describe("diagram source: the worst shapes at the renderer's size limit are cleaned", () => {
  const rows = DIAGRAM_KINDS.flatMap((kind) => WORST_SHAPES.map((shape) => [`${kind}: ${shape[0]}`, shapeBlock(kind, shape)] as const));
  it.each(rows)("%s", (_name, source) => {
    expect(source.length).toBeLessThanOrEqual(MAX_DIAGRAM_SOURCE);
    expect(cleanDiagramSource(source)).toEqual(expect.any(String));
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
