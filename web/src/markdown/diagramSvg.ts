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
const ESCAPED_TWICE = /&amp;(lt|gt|amp|nbsp|equals);/gu;

/** The SVG with every label escaped twice unescaped once. */
export function unescapedLabels(svg: string): string {
  return svg.replace(ESCAPED_TWICE, "&$1;");
}
