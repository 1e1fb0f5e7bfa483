// Drag data of sessions and artifacts, and reading it back from a drop.
import { ARTIFACT_URL_PATTERN, SESSION_ID_PATTERN, SESSION_LINK_PREFIX, markdownLink } from "./links";

export type DropTarget = { kind: "session"; id: string } | { kind: "artifact"; url: string };

/** The three items a drag carries: the link, an anchor and a Markdown link. */
export function dragData(title: string, link: string): Record<string, string> {
  const escaped = title
    .replaceAll("&", "&amp;")
    .replaceAll("<", "&lt;")
    .replaceAll(">", "&gt;")
    .replaceAll('"', "&quot;");
  const href = link.replaceAll("&", "&amp;").replaceAll('"', "&quot;");
  return {
    "text/uri-list": link,
    "text/html": `<a href="${href}">${escaped}</a>`,
    "text/plain": markdownLink(title, link),
  };
}

/** The sessions and artifacts named by a drop's "text/uri-list" (else
 * "text/plain"): trimmed lines, skipping empty and "#" lines. */
export function parseDrop(uriList: string, plain: string): DropTarget[] {
  const text = uriList !== "" ? uriList : plain;
  const out: DropTarget[] = [];
  for (const raw of text.split(/\r?\n/u)) {
    const line = raw.trim();
    if (line === "" || line.startsWith("#")) continue;
    if (line.startsWith(SESSION_LINK_PREFIX)) {
      let id: string;
      try {
        id = decodeURIComponent(line.slice(SESSION_LINK_PREFIX.length));
      } catch {
        continue;
      }
      if (SESSION_ID_PATTERN.test(id)) out.push({ kind: "session", id });
    } else if (ARTIFACT_URL_PATTERN.test(line)) {
      out.push({ kind: "artifact", url: line });
    }
  }
  return out;
}
