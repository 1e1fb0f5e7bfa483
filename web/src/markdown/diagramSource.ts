// What a diagram code block from a transcript may hand the diagram renderer.
//
// The renderer takes configuration from the source itself: a front matter
// block at its start ("---" lines, whose "config:" it applies and whose YAML
// can spell any character as an escape) and "%%{…}%%" directives anywhere.
// It also passes label text through an HTML parser while it measures and
// sanitizes it, and it loads what style text and image sources name. Hence
// the transcript's text reaches the renderer with no configuration of its
// own, with no "<" that opens a tag (diagramTags) and with no address it
// would load (diagramAddresses). Node data ("A@{ label: … }") is YAML and
// some diagrams take JSON, where an escape spells "<" or a tag's name, so
// those escapes count as the character they stand for.
//
// Two places read "<" otherwise. A sankey's reader takes printable ASCII
// only, and the renderer turns "#lt;" into other characters before it reads,
// so there a "<" becomes HTML's "&lt;" (drawn as the character once the
// drawn diagram is unescaped, see diagramSvg). Math ("$$…$$") goes to a TeX
// reader, which takes neither entity, so there "<" and ">" become TeX's own
// "\lt" and "\gt".

import { withoutAddresses } from "./diagramAddresses.js";
import { withoutTags } from "./diagramTags.js";
import { indexOfMatch } from "./textSearch.js";

// The renderer draws nothing longer than this (its "maxTextSize", which the
// page sets to this value) and shows a notice in its place; such a block is
// shown as its text, and no time is spent cleaning it.
export const MAX_DIAGRAM_SOURCE = 50_000;

// A front matter block as the renderer finds one, and a little more: any
// blank lead, any blank around the fences, and a last fence at the very end.
// Sticky: it is tried at one place only.
const FRONT_MATTER = /\s*---[^\S\n]*\n[\s\S]*?\n[^\S\n]*---[^\S\n]*(?:\n|$)/uy;

const DIRECTIVE_CLOSE = "}%%";
const PERCENT = 0x25;

// "<" as a YAML escape ("\x3c", "\u003c", "\U0000003c") or a JSON one ("\u003c").
const ESCAPED_LESS_THAN = /\\(?:x3c|u003c|U0000003c)/giu;
// Math as the renderer finds it: from "$$" to the next "$$" on its line.
const MATH = "$$";
const LESS_THAN = 0x3c;
const GREATER_THAN = 0x3e;
const LINE_END = /[\n\r\u2028\u2029]/gu;

/** The end of the front matter block that starts at `at`, or `at` when none does. */
function frontMatterEnd(text: string, at: number): number {
  FRONT_MATTER.lastIndex = at;
  return FRONT_MATTER.exec(text) === null ? at : FRONT_MATTER.lastIndex;
}

/** The last two characters of the kept pieces, none of which is empty. */
function lastTwo(kept: string[]): string {
  const last = kept.at(-1) ?? "";
  return last.length >= 2 ? last.slice(-2) : (kept.at(-2)?.slice(-1) ?? "") + last;
}

/** Drops the last two characters of the kept pieces. */
function dropLastTwo(kept: string[]): void {
  for (let drop = 2; drop > 0; ) {
    const last = kept.pop()!;
    if (last.length > drop) kept.push(last.slice(0, -drop));
    drop -= Math.min(drop, last.length);
  }
}

/** Drops every directive, from "%%{" to the next "}%%" (to the end when
 * none follows, as the renderer reads it). Text on both sides of a dropped
 * directive may join into a new "%%{"; that one is dropped too, so the
 * result holds no "%%{" at all. The kept text is gathered in pieces, one
 * per directive, so looking at its end costs the same however long it
 * grows. */
function withoutDirectives(text: string): string {
  const kept: string[] = [];
  let from = 0;
  for (let brace = text.indexOf("{"); brace !== -1; brace = text.indexOf("{", brace + 1)) {
    // The kept text right before this brace ends with what stands from `from`
    // to it; most braces are told by two codes, with no string made.
    const directive =
      brace - from >= 2
        ? text.charCodeAt(brace - 1) === PERCENT && text.charCodeAt(brace - 2) === PERCENT
        : (lastTwo(kept) + text.slice(from, brace)).endsWith("%%");
    if (!directive) continue;
    if (brace > from) kept.push(text.slice(from, brace));
    dropLastTwo(kept);
    const close = text.indexOf(DIRECTIVE_CLOSE, brace + 1);
    from = close === -1 ? text.length : close + DIRECTIVE_CLOSE.length;
    brace = from - 1;
  }
  kept.push(text.slice(from));
  return kept.join("");
}

/** The text without its front matter blocks and directives. The renderer
 * finds front matter only at the start, and dropping either may bring
 * another block there, so each is dropped until none is left. A text that
 * directives were dropped from holds no "%%{", nor does what stays of it
 * once a block is cut off its start; so after one block and then the
 * directives are gone, only front matter is left to drop. */
function withoutConfiguration(source: string): string {
  const text = withoutDirectives(source.slice(frontMatterEnd(source, 0)));
  let at = 0;
  for (let end = frontMatterEnd(text, 0); end > at; end = frontMatterEnd(text, at)) at = end;
  return text.slice(at);
}

/** The text with "<" and ">" in math as TeX's own signs. A "$$" that no
 * "$$" follows on its line opens no math; the next "$$" to try is then one
 * character on (in "$$$") or the one that did not close it. The end of a
 * line is searched once for all the math on it. */
function withTexSigns(text: string): string {
  let kept = "";
  let from = 0;
  let lineEnd = -1;
  for (let open = text.indexOf(MATH); open !== -1; ) {
    const close = text.indexOf(MATH, open + MATH.length);
    if (close === -1) break;
    if (lineEnd < open) lineEnd = indexOfMatch(text, LINE_END, open);
    if (lineEnd < close) {
      open = text.indexOf(MATH, open + 1);
      continue;
    }
    const end = close + MATH.length;
    // Each sign is spliced in between slices of the text, so no copy of the math is made.
    for (let at = open; at < end; at += 1) {
      const code = text.charCodeAt(at);
      if (code !== LESS_THAN && code !== GREATER_THAN) continue;
      kept += text.slice(from, at) + (code === LESS_THAN ? "\\lt " : "\\gt ");
      from = at + 1;
    }
    open = text.indexOf(MATH, end);
  }
  return kept + text.slice(from);
}

/** The word the renderer tells a diagram's kind by: the first one after
 * blank lines and "%%" comment lines. */
function kindWord(text: string): string {
  for (let at = 0; at < text.length; ) {
    const newline = text.indexOf("\n", at);
    const end = newline === -1 ? text.length : newline;
    const line = text.slice(at, end).trim();
    if (line !== "" && !line.startsWith("%%")) return /^[\w-]*/u.exec(line)![0];
    at = end + 1;
  }
  return "";
}

/** The source without front matter, directives, tags or addresses, for the
 * renderer. Line ends become "\n" first, as the renderer itself makes them
 * before it looks for front matter. */
export function cleanDiagramSource(source: string): string {
  const text = withoutConfiguration(source.replace(/\r\n?/gu, "\n"));
  const kind = kindWord(text);
  const lessThan = kind.startsWith("sankey") ? "&lt;" : "#lt;";
  const signs = withTexSigns(text.replace(ESCAPED_LESS_THAN, lessThan));
  return withoutTags(withoutAddresses(signs, kind), kind, lessThan);
}

/** What the renderer is handed for a diagram block, or null when the block
 * or its cleaned text is longer than the renderer draws. */
export function diagramText(source: string): string | null {
  if (source.length > MAX_DIAGRAM_SOURCE) return null;
  const text = cleanDiagramSource(source);
  return text.length > MAX_DIAGRAM_SOURCE ? null : text;
}
