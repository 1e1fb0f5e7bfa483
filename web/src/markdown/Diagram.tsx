// A diagram code block drawn by mermaid in its strict security level: no
// scripts and no click handlers from the diagram's text. The text it gets is
// cleaned first (diagramSource), so it holds no configuration, no tags and no
// address to load; what it draws is checked again before the page shows it
// (diagramSvg). A block too long for mermaid to draw is shown as its text,
// without loading mermaid at all, and so is a block mermaid cannot read.
import { useEffect, useId, useLayoutEffect, useMemo, useRef, useState } from "react";
import type { MermaidConfig } from "mermaid";
import { diagramText, MAX_DIAGRAM_SOURCE } from "./diagramSource";
import { shownDiagram } from "./diagramSvg";

// Every configuration key is one a diagram's own text may not change, should
// a directive or front matter still reach mermaid: this page's settings are
// the only ones. The list is whole so that the type check fails when mermaid
// grows a key that is not in it.
const EVERY_KEY = {
  theme: true, themeVariables: true, themeCSS: true, look: true, handDrawnSeed: true, layout: true,
  maxTextSize: true, maxEdges: true, elk: true, darkMode: true, htmlLabels: true, fontFamily: true,
  altFontFamily: true, logLevel: true, securityLevel: true, startOnLoad: true, arrowMarkerAbsolute: true,
  secure: true, legacyMathML: true, forceLegacyMathML: true, deterministicIds: true, deterministicIDSeed: true,
  flowchart: true, swimlane: true, sequence: true, gantt: true, journey: true, timeline: true, class: true,
  state: true, er: true, pie: true, quadrantChart: true, xyChart: true, requirement: true, architecture: true,
  mindmap: true, ishikawa: true, kanban: true, gitGraph: true, c4: true, sankey: true, packet: true, block: true,
  eventmodeling: true, treeView: true, radar: true, venn: true, "wardley-beta": true, cynefin: true,
  railroad: true, dompurifyConfig: true, wrap: true, fontSize: true, markdownAutoWrap: true,
  suppressErrorRendering: true,
} satisfies Record<keyof MermaidConfig, true>;

let ready: Promise<typeof import("mermaid").default> | null = null;

function mermaid() {
  ready ??= import("mermaid").then(({ default: m }) => {
    m.initialize({
      startOnLoad: false,
      securityLevel: "strict",
      // Labels drawn as SVG text lose every "<" and ">" that is not part of a
      // word ("x > 0?" reads "x 0?", "List<String>" reads "List<String"):
      // mermaid splits such a label into words and tags and keeps neither
      // sign. Its HTML labels keep them; the text holds no tag of the
      // transcript's, so the HTML in them is mermaid's own.
      htmlLabels: true,
      maxTextSize: MAX_DIAGRAM_SOURCE,
      // A block the renderer cannot read is shown as its text; the renderer
      // would otherwise also draw its own error panel at the end of the
      // page's body, outside the conversation, and leave it there.
      suppressErrorRendering: true,
      secure: Object.keys(EVERY_KEY),
      theme: window.matchMedia("(prefers-color-scheme: dark)").matches ? "dark" : "default",
    });
    return m;
  });
  return ready;
}

export default function Diagram({ source }: { source: string }) {
  const id = `diagram-${useId().replace(/[^a-zA-Z0-9_-]/gu, "")}`;
  const [svg, setSvg] = useState<string | null>(null);
  const host = useRef<HTMLDivElement>(null);
  const [failed, setFailed] = useState(false);
  const text = useMemo(() => diagramText(source), [source]);
  useEffect(() => {
    if (text === null) return;
    let live = true;
    mermaid()
      .then((m) => m.render(id, text))
      .then((r) => live && setSvg(r.svg))
      .catch(() => live && setFailed(true));
    return () => {
      live = false;
    };
  }, [id, text]);
  // The SVG comes from mermaid's strict mode, which sanitizes it; what the
  // page shows of it is checked once more off the page (diagramSvg).
  useLayoutEffect(() => {
    if (svg !== null) host.current?.replaceChildren(shownDiagram(svg));
  }, [svg]);
  if (text === null || failed || svg === null) return <pre>{source}</pre>;
  return <div className="diagram" ref={host} />;
}
