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

// A CSS function's name right before its "(": word characters, hyphens, any
// non-ASCII character and CSS escapes ("u\72l(" is "url(").
export const CSS_FUNCTION = /(?:[\w-]|[^\0-\x7f]|\\[\da-f]{1,6}[ \t\n\r\f]?|\\[^\n\r\f\da-f])+\(/giu;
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

// A node's data: "@{" right after the node's name. Inside, a quoted string
// may hold "}" and line ends; outside one, "}" ends the data.
const NODE_DATA = /(?<=[\w-])@\{/gu;
const DATA_PIECE = /"[^"]*"?|[^"}]+/uy;
const EMPTY_IMAGE = 'img: ""';

/** A flowchart's text with an empty image first in every node's data. The
 * renderer reads data on one line as a YAML mapping in braces (the entry
 * and a comma go first) and data over several lines as a block mapping (the
 * entry goes on a line of its own, indented as the data's first line). */
function withEmptyNodeImages(text: string): string {
  return text.replace(NODE_DATA, (open, at: number) => {
    const start = at + open.length;
    let end = start;
    let lines = false;
    for (DATA_PIECE.lastIndex = end; DATA_PIECE.lastIndex < text.length; ) {
      const piece = DATA_PIECE.exec(text);
      if (piece === null) break;
      if (!piece[0].startsWith('"') && piece[0].includes("\n")) lines = true;
      end = DATA_PIECE.lastIndex;
    }
    if (!lines) return `${open}${EMPTY_IMAGE}, `;
    const first = /^\n*([^\S\n]*)/u.exec(text.slice(start, end))!;
    const indent = first[1]!;
    return first[0].startsWith("\n") ? `${open}\n${indent}${EMPTY_IMAGE}` : `${open}\n${indent}${EMPTY_IMAGE}\n`;
  });
}

// A participant's properties: the rest of the line, a JSON object.
const PROPERTIES = /^([^\S\n]*properties\b[^\n]*?)(\{?)([^\S\n]*)\}([^\S\n]*)$/gmu;

/** A sequence diagram's text with an empty icon last in every participant's properties. */
function withEmptyIcons(text: string): string {
  return text.replace(PROPERTIES, (_line, lead: string, brace: string, blank: string, trail: string) =>
    `${lead}${brace}${blank}${brace === "" ? "," : ""}"icon":""}${trail}`);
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
