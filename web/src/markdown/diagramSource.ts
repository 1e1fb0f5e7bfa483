// What a diagram code block from a transcript may hand the diagram renderer.
//
// The renderer takes configuration from the source itself: a front matter
// block at its start ("---" lines, whose "config:" it applies and whose YAML
// can spell any character as an escape) and "%%{…}%%" directives anywhere.
// It also passes label text through an HTML parser while it measures and
// sanitizes it, so a tag in a label with an event handler attribute makes the
// browser try to run that handler; only the page's content security policy
// would then stop it. Hence the transcript's text reaches the renderer with
// no configuration of its own and with no "<" that opens a tag: each such "<"
// becomes the renderer's own "#lt;" entity, which it draws as the character,
// so the label still reads as written. Node data ("A@{ label: … }") is YAML
// and some diagrams take JSON, where an escape spells "<" or a tag's name, so
// those escapes count as the character they stand for.

// A front matter block as the renderer finds one, and a little more: any
// blank lead, any blank around the fences, and a last fence at the very end.
// A block is dropped until none starts the text, since dropping one (or a
// directive) may bring another to the start.
const FRONT_MATTER = /^\s*---[^\S\n]*\n[\s\S]*?\n[^\S\n]*---[^\S\n]*(?:\n|$)/u;

const DIRECTIVE_OPEN = "%%{";
const DIRECTIVE_CLOSE = "}%%";

// "<" opens a tag before a letter ("<img", "<IMG"), "/" (an end tag), "!" (a
// comment or declaration) or "?"; and so it may before "\", which in YAML and
// JSON strings starts an escape of any of these ("<\x69mg" is "<img"). Two
// tag-like forms carry no attribute and mean something to the renderer, so
// they stay: line breaks ("<br>", "<br/>", "<br />") and annotations
// ("<<interface>>", "<<choice>>").
const TAG_OPEN = /<br\s*\/?>|<<[a-z][\w-]*>>|<(?=[a-z/!?\\])/giu;
// "<" as a YAML escape ("\x3c", "\u003c", "\U0000003c") or a JSON one ("\u003c").
const ESCAPED_LESS_THAN = /\\(?:x3c|u003c|U0000003c)/giu;
const LESS_THAN = "#lt;";

/** Drops every directive, from "%%{" to the next "}%%" (to the end when
 * none follows, as the renderer reads it). Text on both sides of a dropped
 * directive may join into a new "%%{"; that one is dropped too, so the
 * result holds no "%%{" at all. */
function withoutDirectives(text: string): string {
  let out = "";
  let at = 0;
  while (at < text.length) {
    out += text[at]!;
    at += 1;
    if (out.endsWith(DIRECTIVE_OPEN)) {
      out = out.slice(0, -DIRECTIVE_OPEN.length);
      const close = text.indexOf(DIRECTIVE_CLOSE, at);
      at = close === -1 ? text.length : close + DIRECTIVE_CLOSE.length;
    }
  }
  return out;
}

/** The source without front matter, directives or tags, for the renderer.
 * Line ends become "\n" first, as the renderer itself makes them before it
 * looks for front matter. */
export function cleanDiagramSource(source: string): string {
  let text = source.replace(/\r\n?/gu, "\n");
  for (;;) {
    const cleaned = withoutDirectives(text.replace(FRONT_MATTER, ""));
    if (cleaned === text) break;
    text = cleaned;
  }
  return text.replace(ESCAPED_LESS_THAN, LESS_THAN).replace(TAG_OPEN, (match) => (match === "<" ? LESS_THAN : match));
}
