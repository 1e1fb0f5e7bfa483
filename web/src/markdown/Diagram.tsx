// A diagram code block drawn by mermaid in its strict security level: no
// scripts, no HTML labels, no click handlers from the diagram's text.
import { useEffect, useId, useState } from "react";

let ready: Promise<typeof import("mermaid").default> | null = null;

function mermaid() {
  ready ??= import("mermaid").then(({ default: m }) => {
    m.initialize({
      startOnLoad: false,
      securityLevel: "strict",
      theme: window.matchMedia("(prefers-color-scheme: dark)").matches ? "dark" : "default",
    });
    return m;
  });
  return ready;
}

export default function Diagram({ source }: { source: string }) {
  const id = `diagram-${useId().replace(/[^a-zA-Z0-9_-]/gu, "")}`;
  const [svg, setSvg] = useState<string | null>(null);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    let live = true;
    mermaid()
      .then((m) => m.render(id, source))
      .then((r) => live && setSvg(r.svg))
      .catch(() => live && setFailed(true));
    return () => {
      live = false;
    };
  }, [id, source]);
  if (failed || svg === null) return <pre>{source}</pre>;
  // The SVG comes from mermaid's strict mode, which sanitizes it.
  return <div className="diagram" dangerouslySetInnerHTML={{ __html: svg }} />;
}
