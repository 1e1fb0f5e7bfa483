// What the page shows of a diagram the renderer drew.
//
// Some diagram kinds pass a label through the renderer's sanitizer, which
// gives it back as HTML ("<" as "&lt;", and "=" as "&equals;" where the
// renderer escapes it itself), and then set that HTML as the label's text:
// the label shows "&lt;" where "<" was written. A sankey's names always do
// when they hold a "<", which reaches its reader only as "&lt;"
// (diagramSource). In the drawn SVG such a label is escaped twice; it is
// unescaped once. Only an escaped "&" followed by one of these names is
// touched, and it becomes an entity again, so no markup can come of it.
//
// The drawn SVG is then read into nodes off the page, where nothing loads,
// and checked before the page shows it:
//
// - An address function in style text (a style element, a style attribute,
//   a presentation attribute such as fill) loses its name, so CSS drops the
//   declaration; only a reference to the drawing's own parts ("url(#id)")
//   stays. The renderer's entities for "(" come back as "(" here
//   (diagramAddresses).
// - An address of any other element than a link ("href", "src") goes,
//   unless it names the drawing's own parts ("#id").
// - A link opens as a message's links do: in a new tab, without opener or
//   referrer, and only to the schemes a message may link to; any other link
//   is no link.
import { safeHref } from "../lib/links";
import { loadsAddress, replaceCssFunctions } from "./diagramAddresses";

const ESCAPED_TWICE = /&amp;(lt|gt|amp|nbsp|equals);/gu;

/** The SVG with every label escaped twice unescaped once. */
export function unescapedLabels(svg: string): string {
  return svg.replace(ESCAPED_TWICE, "&$1;");
}

// What follows "url(" when it names a part of the drawing itself.
const OWN_PART = /\s*["']?#/uy;
const ADDRESS_ATTRIBUTES = new Set(["href", "src", "srcset"]);

/** CSS text with the name of every function that would load an address
 * dropped, but for references to the drawing's own parts. */
function withoutLoads(css: string): string {
  return replaceCssFunctions(css, (call, at) => {
    if (!loadsAddress(call)) return call;
    OWN_PART.lastIndex = at + call.length;
    return call === "url(" && OWN_PART.test(css) ? call : "(";
  });
}

/** A link of the drawing made to open as a message's links do, or no link. */
function checkLink(link: Element): void {
  const addresses = Array.from(link.attributes).filter((a) => a.localName === "href");
  const href = safeHref(addresses[0]?.value ?? "");
  for (const a of addresses) link.removeAttributeNode(a);
  if (href === null) {
    link.removeAttribute("target");
    return;
  }
  link.setAttribute("href", href);
  link.setAttribute("target", "_blank");
  link.setAttribute("rel", "noopener noreferrer");
}

function checkElement(element: Element): void {
  if (element.localName === "a") checkLink(element);
  if (element.localName === "style") element.textContent = withoutLoads(element.textContent ?? "");
  for (const attribute of Array.from(element.attributes)) {
    if (ADDRESS_ATTRIBUTES.has(attribute.localName)) {
      if (element.localName !== "a" && !attribute.value.startsWith("#")) element.removeAttributeNode(attribute);
    } else if (attribute.value.includes("(")) {
      attribute.value = withoutLoads(attribute.value);
    }
  }
}

/** The drawn diagram as the page shows it: labels escaped twice unescaped
 * once, read off the page and checked. */
export function shownDiagram(svg: string): DocumentFragment {
  const template = document.createElement("template");
  template.innerHTML = unescapedLabels(svg);
  for (const element of template.content.querySelectorAll("*")) checkElement(element);
  return template.content;
}
