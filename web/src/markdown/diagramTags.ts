// Which "<" of a diagram's text may reach the renderer as written.
//
// The renderer passes label text through an HTML parser, so a "<" that opens
// a tag there ("<img", "</", "<!", "<?") would make an element of the
// transcript's text: a tag with a handler, or one without attributes that
// still does something (a form, a button, a link). Every such "<" becomes
// the renderer's own entity for it, which it draws as the character, so the
// label reads as written. Three forms stay, each read by the renderer's own
// grammar before any label is made:
//
// - line breaks ("<br>", "<br/>", "<br />"), drawn as one;
// - a class diagram's annotations ("<<interface>>"), where its reader takes
//   them as such: outside labels, strings and class bodies, and as a whole
//   line of a class body. Anywhere else in a class diagram, and in every
//   other kind, "<<b>>" is text like any other ("a <<b>> c");
// - a state diagram's pseudo states ("<<choice>>", "<<fork>>", "<<join>>").
//
// In C4 diagrams neither "<" nor ">" is part of the grammar, and the renderer
// draws their labels as SVG text, from which it drops both signs wherever
// they stand: there both become the renderer's entities, but for line breaks.

import { indexOfMatch } from "./textSearch.js";

// "<" opens a tag before a letter ("<img", "<IMG"), "/" (an end tag), "!" (a
// comment or declaration) or "?"; and so it may before "\", which in YAML and
// JSON strings starts an escape of any of these ("<\x69mg" is "<img"). A
// line break ("<br>", "<br/>", "<br />") is read whole, with its ">".
// Told by the code of the character after the "<", as each "<" is looked at.
// A case-blind letter also takes the two that fold into ASCII ones: the
// long "s" and the Kelvin sign.
function isTagStart(code: number): boolean {
  const small = code | 0x20;
  return (small >= 0x61 && small <= 0x7a) || code === 0x2f || code === 0x21 || code === 0x3f || code === 0x5c || code === 0x17f || code === 0x212a;
}
const LESS_THAN = 0x3c;
const GREATER_THAN = 0x3e;
const LINE_BREAK = /<br\s*\/?>/iuy;
const PSEUDO_STATE = /<<(?:choice|fork|join)>>/giu;

/** The end of the line break at `at`, or -1 when none is there. Only a
 * "<" before a "b" is handed to the pattern engine. */
function lineBreakEnd(text: string, at: number): number {
  if ((text.charCodeAt(at + 1) | 0x20) !== 0x62) return -1;
  LINE_BREAK.lastIndex = at;
  return LINE_BREAK.test(text) ? LINE_BREAK.lastIndex : -1;
}

/** The place of the next `sign` (given with its code) at or after `at`, or
 * the text's length. A sign right at `at` is told by its code, without a
 * search, as signs often stand in runs ("<<"). */
function next(text: string, sign: string, code: number, at: number): number {
  if (text.charCodeAt(at) === code) return at;
  const found = text.indexOf(sign, at);
  return found === -1 ? text.length : found;
}

/** The text with every sign that `shown` gives a text for (a "<", or in C4
 * also a ">", outside a line break; given by its code) replaced by that
 * text. One pass, with no call per sign into the pattern engine, as a block
 * may hold tens of thousands; the next place of each sign is searched for
 * only once that place is passed. */
function withSigns(text: string, greater: boolean, shown: (code: number, at: number) => string | null): string {
  let kept = "";
  let from = 0;
  let less = -1;
  let more = greater ? -1 : text.length;
  for (let at = 0; ; at += 1) {
    if (less < at) less = next(text, "<", LESS_THAN, at);
    if (more < at) more = next(text, ">", GREATER_THAN, at);
    at = Math.min(less, more);
    if (at >= text.length) break;
    const code = text.charCodeAt(at);
    const end = code === LESS_THAN ? lineBreakEnd(text, at) : -1;
    if (end !== -1) {
      at = end - 1;
      continue;
    }
    const replaced = shown(code, at);
    if (replaced === null) continue;
    kept += text.slice(from, at) + replaced;
    from = at + 1;
  }
  return kept + text.slice(from);
}

/** The text with every "<" that would open a tag as `lessThan`, but for the
 * forms the renderer's grammar reads itself. */
export function withoutTags(text: string, kind: string, lessThan: string): string {
  if (kind.startsWith("C4")) return withSigns(text, true, (code) => (code === LESS_THAN ? "#lt;" : "#gt;"));
  const kept = kind.startsWith("classDiagram")
    ? classAnnotations(text)
    : kind.startsWith("stateDiagram")
      ? pseudoStates(text)
      : null;
  return withSigns(text, false, (_code, at) => (kept?.[at] !== 1 && isTagStart(text.charCodeAt(at + 1)) ? lessThan : null));
}

// What a class diagram's reader skips as a whole when it is not in a class
// body: strings, generics and back-quoted names run to their closing sign,
// comments and labels (":" and its text, not ":::") to the end of their line.
const MEMBER_END = /[{}\n]/gu;

// The signs the class diagram scanner tells apart, as codes: it looks at
// every character outside class bodies, so no string is made for one.
const QUOTE = 0x22;
const BACK_QUOTE = 0x60;
const TILDE = 0x7e;
const PERCENT = 0x25;
const COLON = 0x3a;
const OPEN_BRACE = 0x7b;
const CLOSE_BRACE = 0x7d;
const NEWLINE = 0x0a;
const SEMICOLON = 0x3b;

/** Whether the code is of a character of a word ("\w" or "-"). Each
 * character of a block is looked at, so it is told without the pattern
 * engine. */
function isWordChar(code: number): boolean {
  return code === 0x2d || code === 0x5f || (code >= 0x30 && code <= 0x39) || ((code | 0x20) >= 0x61 && (code | 0x20) <= 0x7a);
}

// The characters the class diagram scanner acts on outside class bodies:
// word characters and the signs above. All are ASCII.
const CLASS_SIGN = new Uint8Array(0x80);
for (let code = 0; code < 0x80; code++) CLASS_SIGN[code] = isWordChar(code) ? 1 : 0;
for (const sign of '"`~%:{}\n<') CLASS_SIGN[sign.charCodeAt(0)] = 1;

/** The place of the next character at or after `at` that the class diagram
 * scanner acts on, or the text's length: the others are passed in one loop. */
function nextClassSign(text: string, at: number): number {
  let end = at;
  while (end < text.length) {
    const code = text.charCodeAt(end);
    if (code < 0x80 && CLASS_SIGN[code] === 1) return end;
    end += 1;
  }
  return end;
}

/** The place of the ":", ";" or line end that ends the label text from
 * `at`, or the text's length. Labels may stand every other character, so
 * they end with no call into the pattern engine. */
function labelEnd(text: string, at: number): number {
  let end = at;
  while (end < text.length) {
    const code = text.charCodeAt(end);
    if (code === COLON || code === SEMICOLON || code === NEWLINE) return end;
    end += 1;
  }
  return end;
}

/** The end of the word that starts at `at`. */
function wordEnd(text: string, at: number): number {
  let end = at;
  while (end < text.length && isWordChar(text.charCodeAt(end))) end += 1;
  return end;
}

/** Marks, one per character of the text, of the "<" that the reader takes as
 * its own: 1 for such a sign. */
type Kept = Uint8Array;

/** The second "<" of each pseudo state of a state diagram. */
function pseudoStates(text: string): Kept {
  const kept = new Uint8Array(text.length);
  for (const m of text.matchAll(PSEUDO_STATE)) kept[m.index + 1] = 1;
  return kept;
}

/** The end of the text `word` begins at `at` when the reader skips it whole
 * (an accessibility title or description, or a callback's arguments), else `at`. */
function skippedStatement(text: string, word: string, at: number): number {
  if (word === "accTitle" || word === "accDescr") {
    const sign = /\s*([:{])/uy;
    sign.lastIndex = at;
    const m = sign.exec(text);
    if (m === null) return at;
    // The line end stays to end the statement; a closing brace is skipped too.
    const end = text.indexOf(m[1] === ":" ? "\n" : "}", sign.lastIndex);
    return end === -1 ? text.length : m[1] === ":" ? end : end + 1;
  }
  if (word === "call") {
    const end = text.indexOf(")", at);
    return end === -1 ? text.length : end;
  }
  return at;
}

/** The places of the second "<" of each "<<" a class diagram's reader takes
 * as an annotation's start. Outside class bodies that is every "<<" it reads
 * as a sign at all (the grammar has no other use for it); in a body, one that
 * starts a member which is "<<" … ">>" whole. The reader's own states are
 * followed: a body opens with "{" on a line that starts a class and ends with
 * "}"; a namespace's braces hold more statements. */
function classAnnotations(text: string): Kept {
  const kept = new Uint8Array(text.length);
  const open: ("class" | "namespace")[] = [];
  let statement = "";
  // Whether the innermost open brace is a class body's, told again whenever
  // a brace opens or closes rather than looked up for every character.
  let body = false;
  for (let at = 0; at < text.length; ) {
    if (body) {
      const end = indexOfMatch(text, MEMBER_END, at);
      const member = text.slice(at, end).trim();
      if (member.startsWith("<<") && member.endsWith(">>")) kept[text.indexOf("<<", at) + 1] = 1;
      if (text[end] === "}") open.pop();
      body = open.at(-1) === "class";
      at = end + 1;
      continue;
    }
    const code = text.charCodeAt(at);
    if (isWordChar(code)) {
      const end = wordEnd(text, at + 1);
      // Only words of the lengths of those the reader acts on are looked at.
      const length = end - at;
      const word = length === 4 || length === 5 || length === 8 || length === 9 ? text.slice(at, end) : "";
      if (word === "class" || word === "namespace") statement = word;
      at = skippedStatement(text, word, end);
    } else if (code === QUOTE || code === BACK_QUOTE || code === TILDE) {
      const end = text.indexOf(text[at]!, at + 1);
      at = end === -1 ? text.length : end + 1;
    } else if (code === PERCENT && text.charCodeAt(at + 1) === PERCENT) {
      at = next(text, "\n", NEWLINE, at);
    } else if (code === COLON) {
      at = text.charCodeAt(at + 1) === COLON ? at + 2 : labelEnd(text, at + 1);
    } else if (code === OPEN_BRACE) {
      if (statement !== "") open.push(statement as "class" | "namespace");
      body = open.at(-1) === "class";
      statement = "";
      at += 1;
    } else if (code === CLOSE_BRACE || code === NEWLINE || code === LESS_THAN) {
      if (code === CLOSE_BRACE) open.pop();
      body = open.at(-1) === "class";
      if (code === NEWLINE) statement = "";
      const annotation = code === LESS_THAN && text.charCodeAt(at + 1) === LESS_THAN;
      if (annotation) kept[at + 1] = 1;
      at += annotation ? 2 : 1;
    } else {
      at = nextClassSign(text, at + 1);
    }
  }
  return kept;
}
