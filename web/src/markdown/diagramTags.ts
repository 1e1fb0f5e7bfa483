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
const TAG_START = /[a-z/!?\\]/iu;
const LINE_BREAK = /<br\s*\/?>/iuy;
const PSEUDO_STATE = /<<(?:choice|fork|join)>>/giu;

/** The end of the line break at `at`, or -1 when none is there. */
function lineBreakEnd(text: string, at: number): number {
  LINE_BREAK.lastIndex = at;
  return LINE_BREAK.test(text) ? LINE_BREAK.lastIndex : -1;
}

/** The text with every sign that `shown` gives a text for (a "<" or, in C4,
 * a ">" outside a line break) replaced by that text. One pass, with no call
 * per sign into the pattern engine, as a block may hold tens of thousands. */
function withSigns(text: string, signs: RegExp, shown: (sign: string, at: number) => string | null): string {
  let kept = "";
  let from = 0;
  for (let at = indexOfMatch(text, signs, 0); at < text.length; at = indexOfMatch(text, signs, at + 1)) {
    const end = text[at] === "<" ? lineBreakEnd(text, at) : -1;
    if (end !== -1) {
      at = end - 1;
      continue;
    }
    const replaced = shown(text[at]!, at);
    if (replaced === null) continue;
    kept += text.slice(from, at) + replaced;
    from = at + 1;
  }
  return kept + text.slice(from);
}

const LESS_THAN = /</gu;
const C4_SIGN = /[<>]/gu;

/** The text with every "<" that would open a tag as `lessThan`, but for the
 * forms the renderer's grammar reads itself. */
export function withoutTags(text: string, kind: string, lessThan: string): string {
  if (kind.startsWith("C4")) return withSigns(text, C4_SIGN, (sign) => (sign === "<" ? "#lt;" : "#gt;"));
  const kept = kind.startsWith("classDiagram")
    ? classAnnotations(text)
    : kind.startsWith("stateDiagram")
      ? new Set(Array.from(text.matchAll(PSEUDO_STATE), (m) => m.index + 1))
      : new Set<number>();
  return withSigns(text, LESS_THAN, (_sign, at) => (!kept.has(at) && TAG_START.test(text[at + 1] ?? "") ? lessThan : null));
}

// What a class diagram's reader skips as a whole when it is not in a class
// body: strings, generics and back-quoted names run to their closing sign,
// comments and labels (":" and its text, not ":::") to the end of their line.
const CLOSING: Record<string, string> = { '"': '"', "`": "`", "~": "~" };
const LABEL_END = /[:;\n]/gu;
const MEMBER_END = /[{}\n]/gu;
const LINE_END = /\n/gu;
const WORD = /[\w-]+/uy;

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
function classAnnotations(text: string): Set<number> {
  const kept = new Set<number>();
  const open: ("class" | "namespace")[] = [];
  let statement = "";
  for (let at = 0; at < text.length; ) {
    if (open.at(-1) === "class") {
      const end = indexOfMatch(text, MEMBER_END, at);
      const member = text.slice(at, end).trim();
      if (member.startsWith("<<") && member.endsWith(">>")) kept.add(text.indexOf("<<", at) + 1);
      if (text[end] === "}") open.pop();
      at = end + 1;
      continue;
    }
    const c = text[at]!;
    WORD.lastIndex = at;
    const word = WORD.exec(text)?.[0];
    if (word !== undefined) {
      if (word === "class" || word === "namespace") statement = word;
      at = skippedStatement(text, word, at + word.length);
    } else if (c in CLOSING) {
      const end = text.indexOf(CLOSING[c]!, at + 1);
      at = end === -1 ? text.length : end + 1;
    } else if (text.startsWith("%%", at)) {
      at = indexOfMatch(text, LINE_END, at);
    } else if (c === ":") {
      at = text[at + 1] === ":" ? at + 2 : indexOfMatch(text, LABEL_END, at + 1);
    } else if (c === "{") {
      if (statement !== "") open.push(statement as "class" | "namespace");
      statement = "";
      at += 1;
    } else {
      if (c === "}") open.pop();
      if (c === "\n") statement = "";
      if (text.startsWith("<<", at)) kept.add(at + 1);
      at += c === "<" && text[at + 1] === "<" ? 2 : 1;
    }
  }
  return kept;
}
