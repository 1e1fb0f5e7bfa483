// Benchmark of cleaning a diagram block's text before the diagram renderer
// gets it, in Node: three sources of 1 MB (directives and tags on every line;
// front matter after front matter; plain flowchart lines). Prints the median
// and the slowest of the runs for each. It asserts nothing. A block that long
// is never cleaned on the page (it is past the renderer's size limit); the
// figure shows that the cleaning grows only with the text.
//
//   npm run bench:diagram
import { cleanDiagramSource } from "../src/markdown/diagramSource.js";

const MB = 2 ** 20;
const RUNS = 15;

function ofSize(head: string, line: string, tail = ""): string {
  return head + line.repeat(Math.ceil(MB / line.length)) + tail;
}

const SOURCES: [string, string][] = [
  ["directives and tags on every line", ofSize("graph TD\n", '%%{init: {"theme": "dark"}}%%A[x <img src=x> y] --> B<br>C\n')],
  ["front matter after front matter", ofSize("", "---\na: 1\n---\n", "graph TD")],
  ["plain flowchart lines", ofSize("flowchart TD\n", "  A[x > 0?] -->|yes| B{n >= 10}\n")],
];

const ms = (x: number) => `${x.toFixed(1)} ms`;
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
