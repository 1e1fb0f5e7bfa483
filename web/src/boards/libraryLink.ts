// The editor's "Browse libraries" link opens the editor's public library site
// with this page's address in its query ("referrer": where the site would
// send a picked library back) and, as a plain link, in the Referer header.
// A board's local address is nothing an outside site should get, and this
// page takes no library back by its address: the link is made to send
// neither. The editor draws the link itself, so it is mended where it shows.
const LINK = "a.library-menu-browse-button";

function mend(a: HTMLAnchorElement): void {
  const url = new URL(a.href);
  if (url.searchParams.has("referrer")) {
    url.searchParams.delete("referrer");
    a.href = url.toString();
  }
  if (a.rel !== "noopener noreferrer") a.rel = "noopener noreferrer";
  if (a.referrerPolicy !== "no-referrer") a.referrerPolicy = "no-referrer";
}

/** Mends the link whenever the editor inside `root` draws it; returns the
 * function that stops. */
export function libraryLinkWithoutReferrer(root: HTMLElement): () => void {
  const mendAll = () => root.querySelectorAll<HTMLAnchorElement>(LINK).forEach(mend);
  mendAll();
  const observer = new MutationObserver(mendAll);
  observer.observe(root, { childList: true, subtree: true, attributes: true, attributeFilter: ["href"] });
  return () => observer.disconnect();
}
