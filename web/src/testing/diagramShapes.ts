// The worst shapes a diagram block can hold for the cleaning before the
// renderer, shared by its unit tests and its benchmark. Each once cost time
// growing with the square of its length, or faster, when a pattern could
// read the same characters in several ways or a search started again for
// each match.
import { MAX_DIAGRAM_SOURCE } from "../markdown/diagramSource.js";

/** Shape: its name, the text before the repeated unit, the unit, the text after it. */
type DiagramShape = readonly [name: string, head: string, unit: string, tail?: string];

/** The kinds the cleaning reads apart, with a kind it reads like any other (pie, erDiagram). */
export const DIAGRAM_KINDS = ["flowchart TD", "graph LR", "sequenceDiagram", "classDiagram", "stateDiagram-v2", "C4Context", "sankey-beta", "pie", "erDiagram"];

export const PLAIN_LABELS: DiagramShape = ["plain label text", 'A["', "plain label text, "];

export const WORST_SHAPES: DiagramShape[] = [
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

/** A block of `kind` at the renderer's size limit: the head, then the unit as often as fits, then the tail. */
export function shapeBlock(kind: string, [, head, unit, tail = ""]: DiagramShape): string {
  const start = `${kind}\n${head}`;
  return start + unit.repeat(Math.floor((MAX_DIAGRAM_SOURCE - start.length - tail.length) / unit.length)) + tail;
}
