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
import { DIAGRAM_KINDS as KINDS, PLAIN_LABELS as PLAIN, shapeBlock as block, WORST_SHAPES as WORST } from "../src/testing/diagramShapes.js";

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

/** The times of `runs` cleanings of `source`, quickest first. */
function times(source: string, runs: number): number[] {
  const taken: number[] = [];
  for (let run = 0; run < runs; run++) {
    const start = performance.now();
    cleanDiagramSource(source);
    taken.push(performance.now() - start);
  }
  return taken.sort((a, b) => a - b);
}

function median(source: string, runs: number): number {
  return times(source, runs)[Math.floor(runs / 2)]!;
}

const ms = (x: number) => `${x.toFixed(2)} ms`;
console.log(`cleaning a diagram source of 1 MB, ${RUNS} runs each (Node ${process.version})`);
for (const [name, source] of SOURCES) {
  const taken = times(source, RUNS);
  console.log(`  ${name}: median ${ms(taken[Math.floor(RUNS / 2)]!)}, max ${ms(taken[RUNS - 1]!)}`);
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
