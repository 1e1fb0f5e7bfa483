// Benchmark of cleaning a diagram block's text before the diagram renderer
// gets it, in Node. Two parts, each printing medians of many runs; it
// asserts nothing.
//
// - Three sources of 1 MB (directives and tags on every line; front matter
//   after front matter; plain flowchart lines). A block that long is never
//   cleaned on the page (it is past the renderer's size limit); the figure
//   shows that the cleaning grows only with the text.
// - The worst shapes a block can hold, each at the renderer's size limit
//   (50,000 characters) in every kind the cleaning reads apart. Each shape
//   is weighed against plain label text of the same size in the same kind,
//   since kinds differ in the steps they run: a shape is judged by what it
//   adds, not by its kind's base cost. A table gives, per shape, the kind
//   where that ratio is highest, the time, plain text's time in that kind
//   and the ratio, which should stay at most 3 (marked "over 3x"
//   otherwise), and the ratio to plain text in a flowchart, the overall
//   reference. A sankey's plain text costs next to nothing (only a few
//   searches for signs run on it), so there any sign at all weighs much.
//
//   npm run bench:diagram
import { cleanDiagramSource, MAX_DIAGRAM_SOURCE } from "../src/markdown/diagramSource.js";

const MB = 2 ** 20;
const RUNS = 15;
const SHAPE_RUNS = 41;
const MOST = 3;

function ofSize(head: string, line: string, tail = ""): string {
  return head + line.repeat(Math.ceil(MB / line.length)) + tail;
}

const SOURCES: [string, string][] = [
  ["directives and tags on every line", ofSize("graph TD\n", '%%{init: {"theme": "dark"}}%%A[x <img src=x> y] --> B<br>C\n')],
  ["front matter after front matter", ofSize("", "---\na: 1\n---\n", "graph TD")],
  ["plain flowchart lines", ofSize("flowchart TD\n", "  A[x > 0?] -->|yes| B{n >= 10}\n")],
];

const KINDS = ["flowchart TD", "graph LR", "sequenceDiagram", "classDiagram", "stateDiagram-v2", "C4Context", "sankey-beta", "pie", "erDiagram"];
const PLAIN: [string, string, string] = ["plain label text", 'A["', "plain label text, "];
const WORST: [name: string, head: string, unit: string, tail?: string][] = [
  ["CSS escapes of hex letters", 'A["', String.raw`\abcdef`],
  ["a Windows path of hex-letter folders", 'A["C:', String.raw`\dev\cafe\bad\face\deed\beef`],
  ["escaped brackets", "", String.raw`\(`],
  ["escaped blanks", "", String.raw`a\ `],
  ["hex escapes with their blanks", "", String.raw`\61 `, "("],
  ["backslashes", "", "\\"],
  ["a name without a bracket", "", "x-ä_9"],
  ["a function's name that is no address's", "-", "a", "("],
  ["functions opened again and again", "", "url("],
  ["node data opened again and again", "", "x@{"],
  ["node data with a string never closed", 'A@{ label: "', "a}"],
  ["properties without a colon", "", "properties "],
  ["properties never closed", "", "properties A: {"],
  ["blocks' ends", "", "end "],
  ["descriptions never closed", "", "accDescr {"],
  ["details", "", "details "],
  ["annotations never closed", "", "<<"],
  ["annotations in a class body", "class A {\n", "<<b"],
  ["quotes never closed", '"', "a<b\n"],
  ["labels", "", ":"],
  ["calls never closed", "", "call "],
  ["titles without a colon", "", "accTitle "],
  ["line breaks never closed", "<br", "\t"],
  ["math never closed", "$$", "x<"],
  ["math on one line", "", "$$x<y$$ "],
  ["statements", "", ";"],
  ["directives never closed", "", "%%{"],
  ["escapes of the less-than sign", "", String.raw`\x3c`],
];

/** A block of `kind` at the size limit: the head, then the unit as often as fits, then the tail. */
function block(kind: string, [, head, unit, tail = ""]: readonly [string, string, string, string?]): string {
  const start = `${kind}\n${head}`;
  return start + unit.repeat(Math.floor((MAX_DIAGRAM_SOURCE - start.length - tail.length) / unit.length)) + tail;
}

function median(source: string, runs: number): number {
  const times: number[] = [];
  for (let run = 0; run < runs; run++) {
    const start = performance.now();
    cleanDiagramSource(source);
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(runs / 2)]!;
}

const ms = (x: number) => `${x.toFixed(2)} ms`;
console.log(`cleaning a diagram source of 1 MB, ${RUNS} runs each (Node ${process.version})`);
for (const [name, source] of SOURCES) {
  const times: number[] = [];
  for (let run = 0; run < RUNS; run++) {
    const start = performance.now();
    cleanDiagramSource(source);
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  console.log(`  ${name}: median ${ms(times[Math.floor(RUNS / 2)]!)}, max ${ms(times[RUNS - 1]!)}`);
}

console.log(`\ncleaning ${MAX_DIAGRAM_SOURCE} characters of each worst shape, median of ${SHAPE_RUNS} runs`);
const plain = new Map(KINDS.map((kind) => [kind, median(block(kind, PLAIN), SHAPE_RUNS)]));
console.log(`  ${PLAIN[0]}: ${KINDS.map((kind) => `${kind} ${ms(plain.get(kind)!)}`).join(", ")}`);
const reference = plain.get(KINDS[0]!)!;
console.log(`  reference: ${PLAIN[0]} in a ${KINDS[0]}, ${ms(reference)}\n`);

const COLUMNS = ["shape", "kind", "ms", "plain of kind ms", "ratio", "ratio to flowchart"];
const rows = WORST.map((shape) => {
  const [kind, time, ratio] = KINDS.map((k) => {
    const t = median(block(k, shape), SHAPE_RUNS);
    return [k, t, t / plain.get(k)!] as const;
  }).reduce((a, b) => (b[2] > a[2] ? b : a));
  const flowchart = `${(time / reference).toFixed(2)}x`;
  return [shape[0], kind, time.toFixed(2), plain.get(kind)!.toFixed(2), `${ratio.toFixed(2)}x${ratio > MOST ? ` over ${MOST}x` : ""}`, flowchart];
});
const widths = COLUMNS.map((column, i) => Math.max(column.length, ...rows.map((row) => row[i]!.length)));
for (const row of [COLUMNS, widths.map((w) => "-".repeat(w)), ...rows]) {
  console.log(`  ${row.map((cell, i) => cell.padEnd(widths[i]!)).join(" | ")}`);
}
