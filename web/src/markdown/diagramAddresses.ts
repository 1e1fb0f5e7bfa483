// No address in a diagram's text makes the browser send a request.
//
// Style text reaches CSS in many places (class definitions, a node's or a
// class's style, C4's element styles, a sequence's box and rect colours, …),
// where a function such as url() or image-set() loads what it names as soon
// as the diagram is drawn, even off the page while the renderer measures it.
// Its "(" becomes the renderer's own entity: CSS then reads no function (the
// renderer holds the entity in a form of its own until it has drawn), and a
// label that holds such a name still reads as written. The drawn diagram
// gets the entity back as "(", so the page checks its styles once more
// (diagramSvg).
//
// The renderer loads images from two places: a flowchart node's data
// ("A@{ img: … }", YAML) and a sequence participant's properties
// ("properties A: {"icon": …}", JSON). Each starts (node data) or ends
// (properties) with an empty image of this page's: YAML refuses a key given
// twice, so a node's own image, however spelled, leaves its block unreadable
// and shown as its text; JSON keeps the last, so a participant's own icon is
// replaced.

import { indexOfMatch } from "./textSearch.js";

// A CSS function's name right before its "(": word characters, hyphens, any
// non-ASCII character and CSS escapes ("u\72l(" is "url("). A name is tried
// from its start only, so a long name without "(" is read once, not once
// from each of its characters.
export const CSS_FUNCTION = /(?<![\w\\-]|[^\0-\x7f])(?:[\w-]|[^\0-\x7f]|\\[\da-f]{1,6}[ \t\n\r\f]?|\\[^\n\r\f\da-f])+\(/giu;
const CSS_ESCAPE = /\\(?:([\da-f]{1,6})[ \t\n\r\f]?|([^\n\r\f\da-f]))/giu;
// The functions that name an address or an image, with or without a vendor prefix.
const ADDRESS_FUNCTION = /^(?:-[a-z]+-)?(?:url|src|image|image-set|cross-fade|element)\($/u;
const ASCII_CAPITAL = /[A-Z]/gu;

/** A CSS name with its escapes read and its ASCII letters made small, as CSS compares names. */
function cssName(name: string): string {
  return name
    .replace(CSS_ESCAPE, (_all, hex: string | undefined, char: string | undefined) => {
      if (hex === undefined) return char!;
      const code = parseInt(hex, 16);
      return code === 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff) ? "\ufffd" : String.fromCodePoint(code);
    })
    .replace(ASCII_CAPITAL, (c) => c.toLowerCase());
}

/** True when the CSS function `call` (its name and "(") may load an address. */
export function loadsAddress(call: string): boolean {
  return ADDRESS_FUNCTION.test(cssName(call));
}

/** The text with the "(" of every CSS function that may load an address as the renderer's entity. */
function withoutStyleAddresses(text: string): string {
  return text.replace(CSS_FUNCTION, (call) => (loadsAddress(call) ? call.slice(0, -1) + "#40;" : call));
}

// A node's data: "@{" after the node's name. Every "@{" counts, as the
// renderer's reader takes it so in most places (a quoted label that holds
// one then reads a little otherwise, but no image can slip past). Inside, a
// quoted string may hold "}" and line ends; outside one, "}" ends the data.
const NODE_DATA = "@{";
const DATA_PIECE = /"[^"]*"?|[^"}]+/uy;
const EMPTY_IMAGE = 'img: ""';

/** Where the node data that starts at `start` (after "@{") ends, and
 * whether it spans lines (a line end in a string does not count: the
 * renderer makes it a line break in the text). */
function nodeData(text: string, start: number): { end: number; lines: boolean } {
  let end = start;
  let lines = false;
  for (;;) {
    DATA_PIECE.lastIndex = end;
    const piece = DATA_PIECE.exec(text);
    if (piece === null) return { end, lines };
    if (!piece[0].startsWith('"') && piece[0].includes("\n")) lines = true;
    end = DATA_PIECE.lastIndex;
  }
}

/** A flowchart's text with an empty image first in every node's data. The
 * renderer reads data on one line as a YAML mapping in braces (the entry
 * and a comma go first) and data over several lines as a block mapping (the
 * entry goes on a line of its own, indented as the data's first line). */
function withEmptyNodeImages(text: string): string {
  const kept: string[] = [];
  let at = 0;
  for (let open = text.indexOf(NODE_DATA); open !== -1; open = text.indexOf(NODE_DATA, at)) {
    const start = open + NODE_DATA.length;
    const { end, lines } = nodeData(text, start);
    const data = text.slice(start, end);
    const first = /^\n*([^\S\n]*)/u.exec(data)!;
    const entry = !lines ? `${EMPTY_IMAGE}, ` : first[0].startsWith("\n") ? `\n${first[1]}${EMPTY_IMAGE}` : `\n${first[1]}${EMPTY_IMAGE}\n`;
    kept.push(text.slice(at, start), entry, data);
    at = end;
  }
  kept.push(text.slice(at));
  return kept.join("");
}

// A participant's properties: a statement (at a line's start or after ";")
// of "properties", the participant, ":" and JSON up to the next "#", ";" or
// line end, as the renderer's reader takes it, in any case.
const PROPERTIES = /properties\b[^:\n;#]*:/giu;
const TEXT_END = /[#;\n]/gu;

/** Whether a statement starts at `at`: only blanks stand between it and the
 * text's start, a line end or a ";". */
function startsStatement(text: string, at: number): boolean {
  let before = at - 1;
  while (before >= 0 && /[^\S\n]/u.test(text[before]!)) before -= 1;
  return before < 0 || text[before] === "\n" || text[before] === ";";
}

/** A sequence diagram's text with an empty icon last in every participant's
 * properties that end with "}" (after a comma unless the object is empty). */
function withEmptyIcons(text: string): string {
  const kept: string[] = [];
  let at = 0;
  for (const m of text.matchAll(PROPERTIES)) {
    if (m.index < at || !startsStatement(text, m.index)) continue;
    const json = m.index + m[0].length;
    const properties = text.slice(json, indexOfMatch(text, TEXT_END, json)).trimEnd();
    if (!properties.endsWith("}")) continue;
    const close = json + properties.length - 1;
    const empty = text.slice(json, close).trimEnd().endsWith("{");
    kept.push(text.slice(at, close), empty ? '"icon":""' : ',"icon":""');
    at = close;
  }
  kept.push(text.slice(at));
  return kept.join("");
}

/** The text for the renderer with no address it would load: style
 * functions' "(" as entities and image sources emptied. A sankey holds no
 * style text, and its reader takes ASCII only. */
export function withoutAddresses(text: string, kind: string): string {
  if (kind.startsWith("sankey")) return text;
  const styled = withoutStyleAddresses(text);
  if (kind === "graph" || kind.startsWith("flowchart")) return withEmptyNodeImages(styled);
  if (kind === "sequenceDiagram") return withEmptyIcons(styled);
  return styled;
}
