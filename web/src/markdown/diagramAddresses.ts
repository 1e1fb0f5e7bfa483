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
// non-ASCII character and CSS escapes ("u\72l(" is "url("). A name is read
// from its start only, by a scanner: as a pattern, a hex escape and the
// letters after it ("\abc" is one escape, or one of "a" and two letters) can
// be read in many ways, each tried again when no "(" follows. The scanner
// looks at character codes: it looks at every character of a block.
const BACKSLASH = 0x5c;

/** Whether the code is a hex digit's. */
function isHexDigit(code: number): boolean {
  return (code >= 0x30 && code <= 0x39) || ((code | 0x20) >= 0x61 && (code | 0x20) <= 0x66);
}

/** Whether the code is of a character of a CSS name as it stands (no escape). */
function isNameChar(code: number): boolean {
  return code >= 0x80 || code === 0x2d || code === 0x5f || (code >= 0x30 && code <= 0x39) || ((code | 0x20) >= 0x61 && (code | 0x20) <= 0x7a);
}

/** The end of the CSS escape at `at` (a backslash), or `at` when none starts there:
 * up to six hex digits and one blank (" ", tab or line end) after them, or
 * any one other character but a line end. */
function escapeEnd(text: string, at: number): number {
  if (at + 1 >= text.length) return at;
  const next = text.charCodeAt(at + 1);
  if (next === 0x0a || next === 0x0d || next === 0x0c) return at;
  if (!isHexDigit(next)) return at + 2;
  let end = at + 2;
  while (end < at + 7 && end < text.length && isHexDigit(text.charCodeAt(end))) end += 1;
  const blank = text.charCodeAt(end);
  return blank === 0x20 || blank === 0x09 || blank === 0x0a || blank === 0x0d || blank === 0x0c ? end + 1 : end;
}

/** The end of the CSS name that starts at `at`, or `at` when none does. */
function nameEnd(text: string, at: number): number {
  let end = at;
  while (end < text.length) {
    const code = text.charCodeAt(end);
    const next = isNameChar(code) ? end + 1 : code === BACKSLASH ? escapeEnd(text, end) : end;
    if (next === end) return end;
    end = next;
  }
  return end;
}

/** The place of the first name character or "\" at or after `at`, or the
 * text's length: no name starts before it, so the characters before are
 * passed in one loop. */
function nameStart(text: string, at: number): number {
  let start = at;
  while (start < text.length) {
    const code = text.charCodeAt(start);
    if (isNameChar(code) || code === BACKSLASH) return start;
    start += 1;
  }
  return start;
}

/** Calls `visit` with the place of every CSS function call (a name that
 * starts after no name character or "\", right before a "(") and of its
 * "(", in order. Each character is read once. */
function forEachCssFunction(text: string, visit: (start: number, open: number) => void): void {
  for (let start = 0; start < text.length; ) {
    const before = start === 0 ? -1 : text.charCodeAt(start - 1);
    const end = before === -1 || (!isNameChar(before) && before !== BACKSLASH) ? nameEnd(text, start) : start;
    if (end === start) {
      start = nameStart(text, start + 1);
    } else if (text[end] === "(") {
      visit(start, end);
      start = end + 1;
    } else {
      // A name inside this one (after an escape's blank) ends here too.
      start = end;
    }
  }
}

/** The text with every CSS function call's name and "(" replaced by what
 * `replace` makes of it, given with its place. */
export function replaceCssFunctions(text: string, replace: (call: string, at: number) => string): string {
  let kept = "";
  let at = 0;
  forEachCssFunction(text, (start, open) => {
    kept += text.slice(at, start) + replace(text.slice(start, open + 1), start);
    at = open + 1;
  });
  return kept + text.slice(at);
}

// The functions that name an address or an image, with or without a vendor
// prefix ("-webkit-image-set(": a "-", letters and a "-").
const ADDRESS_NAME = /^(?:url|src|image|image-set|cross-fade|element)$/u;
const ADDRESS_NAME_MOST = "cross-fade".length;

/** The code point the CSS escape at `at` (a backslash) stands for. */
function escaped(text: string, at: number): number {
  let end = at + 1;
  while (end < at + 7 && end < text.length && isHexDigit(text.charCodeAt(end))) end += 1;
  if (end === at + 1) return text.charCodeAt(at + 1);
  const code = parseInt(text.slice(at + 1, end), 16);
  return code === 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff) ? 0xfffd : code;
}

const HYPHEN = 0x2d;

/** The name of the CSS function call from `start` to its "(" at `open`
 * after its vendor prefix if it has one, with its escapes read and its
 * ASCII letters made small, as CSS compares names; or null as soon as it
 * cannot be an address function's: it holds a character other than ASCII
 * letters and "-", its prefix is not a "-", letters and a "-", or the rest
 * is longer than any such name. So however long the call, only a few
 * characters are kept, and each is looked at as a code, as a block may hold
 * thousands of calls. */
function addressName(text: string, start: number, open: number): string | null {
  let name = "";
  let prefix: "none" | "open" | "letters" | "closed" = "none";
  for (let at = start; at < open; ) {
    const escape = text.charCodeAt(at) === BACKSLASH;
    const code = escape ? escaped(text, at) : text.charCodeAt(at);
    at = escape ? escapeEnd(text, at) : at + 1;
    const small = code >= 0x41 && code <= 0x5a ? code | 0x20 : code;
    if (small !== HYPHEN && !(small >= 0x61 && small <= 0x7a)) return null;
    if (prefix === "none" && name === "" && small === HYPHEN) {
      prefix = "open";
    } else if (prefix === "open" || prefix === "letters") {
      if (small === HYPHEN && prefix === "open") return null;
      prefix = small === HYPHEN ? "closed" : "letters";
    } else {
      name += String.fromCharCode(small);
      if (name.length > ADDRESS_NAME_MOST) return null;
    }
  }
  return prefix === "open" || prefix === "letters" ? null : name;
}

/** True when the CSS function call from `start` to its "(" at `open` may load an address. */
function callLoadsAddress(text: string, start: number, open: number): boolean {
  const name = addressName(text, start, open);
  return name !== null && ADDRESS_NAME.test(name);
}

/** True when the CSS function `call` (its name and "(") may load an address. */
export function loadsAddress(call: string): boolean {
  return callLoadsAddress(call, 0, call.length - 1);
}

/** The text with the "(" of every CSS function that may load an address as
 * the renderer's entity. The text is cut only at those, as a block may hold
 * thousands of calls. */
function withoutStyleAddresses(text: string): string {
  let kept = "";
  let at = 0;
  forEachCssFunction(text, (start, open) => {
    if (!callLoadsAddress(text, start, open)) return;
    kept += text.slice(at, open) + "#40;";
    at = open + 1;
  });
  return kept + text.slice(at);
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
  let kept = "";
  let at = 0;
  for (let open = text.indexOf(NODE_DATA); open !== -1; open = text.indexOf(NODE_DATA, at)) {
    const start = open + NODE_DATA.length;
    const { end, lines } = nodeData(text, start);
    const data = text.slice(start, end);
    const first = /^\n*([^\S\n]*)/u.exec(data)!;
    const entry = !lines ? `${EMPTY_IMAGE}, ` : first[0].startsWith("\n") ? `\n${first[1]}${EMPTY_IMAGE}` : `\n${first[1]}${EMPTY_IMAGE}\n`;
    kept += text.slice(at, start) + entry + data;
    at = end;
  }
  return kept + text.slice(at);
}

// A participant's properties: a statement of "properties", the participant,
// ":" and JSON up to the next "#", ";" or line end, as the renderer's reader
// takes it, in any case. The reader starts a statement at the text's start,
// after a line end or ";", after a block's "end" ("end properties A: …") and
// after a description's closing brace ("accDescr { … }"). The text is read
// statement by statement, so no part of it is searched twice.
const STATEMENT_LEAD = /(?:[^\S\n]*end\b)*[^\S\n]*/iuy;
const DESCRIPTION = /accDescr\s*\{/iuy;
const PROPERTIES = /properties\b[^:\n;#]*:/iuy;
const TEXT_END = /[#;\n]/gu;

/** Where the statement that the reader starts at `at` has its first word.
 * A block may hold a statement every other character, so the pattern engine
 * is called only where a blank or an "end" stands. */
function statementStart(text: string, at: number): number {
  const code = text.charCodeAt(at);
  // Every blank of the pattern's is at most a space or at least U+00A0.
  if (code > 0x20 && code < 0xa0 && (code | 0x20) !== 0x65) return at;
  STATEMENT_LEAD.lastIndex = at;
  STATEMENT_LEAD.test(text);
  return STATEMENT_LEAD.lastIndex;
}

/** The place of the next ";" or line end at or after `at`, or the text's length. */
function statementEnd(text: string, at: number): number {
  let end = at;
  while (end < text.length) {
    const code = text.charCodeAt(end);
    if (code === 0x3b || code === 0x0a) return end;
    end += 1;
  }
  return end;
}

/** A sequence diagram's text with an empty icon last in every participant's
 * properties that end with "}" (after a comma unless the object is empty). */
function withEmptyIcons(text: string): string {
  let kept = "";
  let at = 0;
  for (let start = 0; start < text.length; ) {
    const statement = statementStart(text, start);
    // Either word is tried only where its first letter stands.
    const first = text.charCodeAt(statement) | 0x20;
    DESCRIPTION.lastIndex = statement;
    if (first === 0x61 && DESCRIPTION.test(text)) {
      const close = text.indexOf("}", DESCRIPTION.lastIndex);
      start = close === -1 ? text.length : close + 1;
      continue;
    }
    start = statementEnd(text, statement) + 1;
    PROPERTIES.lastIndex = statement;
    if (first !== 0x70 || !PROPERTIES.test(text)) continue;
    const json = PROPERTIES.lastIndex;
    const properties = text.slice(json, indexOfMatch(text, TEXT_END, json)).trimEnd();
    if (!properties.endsWith("}")) continue;
    const close = json + properties.length - 1;
    const empty = text.slice(json, close).trimEnd().endsWith("{");
    kept += text.slice(at, close) + (empty ? '"icon":""' : ',"icon":""');
    at = close;
  }
  return kept + text.slice(at);
}

// A participant's details: "details A: id" makes the renderer read the
// page's element of that id as JSON properties while it draws, its "icon"
// an image it loads. Those properties come from the page, not from the text,
// so no empty icon written into the text could stand after them, as it does
// for "properties". Instead the reader never meets the word: its last letter
// becomes the renderer's entity for it ("detail#115;"), wherever it stands
// and in whatever case (the reader takes ASCII letters of either case, and a
// word ends at any character but an ASCII letter, digit or "_"), so no
// statement can be made of it, and a block that holds one does not read and
// is shown as its text. Everywhere else the renderer draws the entity as
// the letter, so a label that holds the word reads as written.
const DETAILS = /[Dd][Ee][Tt][Aa][Ii][Ll][Ss](?![\dA-Z_a-z])/gu;

/** The text with the last letter of every "details" as its entity. Each
 * word is found without a match being built (the test leaves the pattern
 * right after it), and the text between them is kept in slices. */
function withoutDetails(text: string): string {
  let kept = "";
  let from = 0;
  DETAILS.lastIndex = 0;
  while (DETAILS.test(text)) {
    const letter = DETAILS.lastIndex - 1;
    kept += text.slice(from, letter) + (text[letter] === "s" ? "#115;" : "#83;");
    from = DETAILS.lastIndex;
  }
  return kept + text.slice(from);
}

/** The text for the renderer with no address it would load: style
 * functions' "(" as entities and image sources emptied. A sankey holds no
 * style text, and its reader takes ASCII only. */
export function withoutAddresses(text: string, kind: string): string {
  if (kind.startsWith("sankey")) return text;
  const styled = withoutStyleAddresses(text);
  if (kind === "graph" || kind.startsWith("flowchart")) return withEmptyNodeImages(styled);
  if (kind.startsWith("sequenceDiagram")) return withEmptyIcons(withoutDetails(styled));
  return styled;
}
