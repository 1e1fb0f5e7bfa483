// Links the page builds for copying, dragging and opening in Claude.

/** Claude's web host: the same constant the server's artifact URL pattern uses. */
export const CLAUDE_WEB_HOST = "claude.ai";

/** Session links always name port 4317, whatever port served the page, so a
 * copied link stays the same for every reader of it. */
export const SESSION_LINK_PREFIX = "http://127.0.0.1:4317/open/";

/** `text` as a regular expression that matches it literally. */
export const literalPattern = (text: string) => text.replace(/[.*+?^${}()|[\]\\/]/gu, "\\$&");

export const SESSION_ID_PATTERN = /^local_[0-9a-f]{8}-(?:[0-9a-f]{4}-){3}[0-9a-f]{12}$/u;
/** An artifact URL without its anchors, to build the patterns on. */
export const ARTIFACT_URL_SOURCE = `https://${literalPattern(CLAUDE_WEB_HOST)}/(?:code/)?artifact/[\\w-]+`;
export const ARTIFACT_URL_PATTERN = new RegExp(`^${ARTIFACT_URL_SOURCE}$`, "u");
export const ARTIFACT_ID_PATTERN = /^[A-Za-z0-9_-]+$/u;

export function sessionLink(id: string): string {
  return SESSION_LINK_PREFIX + id;
}

/** The link of a session or an artifact: the session link, or the artifact's URL. */
export function itemLink(item: { kind: "session"; id: string } | { kind: "artifact"; url: string }): string {
  return item.kind === "session" ? sessionLink(item.id) : item.url;
}

export function claudeSessionLink(id: string): string {
  return `claude://${CLAUDE_WEB_HOST}/epitaxy/${id}`;
}

/** The artifact's id: the last path segment of its URL. */
export function artifactId(url: string): string {
  const path = url.split(/[?#]/u)[0]!;
  return path.slice(path.lastIndexOf("/") + 1);
}

export function claudeArtifactLink(url: string): string {
  return `claude://${CLAUDE_WEB_HOST}/artifact/${artifactId(url)}`;
}

export function newSessionLink(folder?: string | null): string {
  return folder ? `claude://code/new?folder=${encodeURIComponent(folder)}` : "claude://code/new";
}

/** The first ticket key in a title, such as "ABC-12". */
export function ticketKey(title: string): string | null {
  const m = /\b[A-Z][A-Z0-9]+-[0-9]+\b/u.exec(title);
  return m ? m[0] : null;
}

/** A ticket link's URL with every "{key}" replaced by the URL-encoded key. */
export function ticketUrl(template: string, key: string): string {
  return template.replaceAll("{key}", encodeURIComponent(key));
}

/** "[title](link)" with "[", "]" and "\" in the title escaped. */
export function markdownLink(title: string, link: string): string {
  return `[${title.replace(/[[\]\\]/gu, (c) => "\\" + c)}](${link})`;
}

/** Schemes a rendered link may use: the web, mail and Claude's own. */
export function safeHref(href: string): string | null {
  const m = /^([a-z][a-z0-9+.-]*):/iu.exec(href.trim());
  if (!m) return null;
  const scheme = m[1]!.toLowerCase();
  return ["http", "https", "mailto", "claude"].includes(scheme) ? href.trim() : null;
}
