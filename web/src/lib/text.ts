// Text rules of the page: Turkish lower-casing for list search, the Turkish
// collation for sorting, and code-point counting for the server's limits.

const collator = new Intl.Collator("tr");

/** Orders two texts by the Turkish collation. */
export function compareTr(a: string, b: string): number {
  return collator.compare(a, b);
}

/** Lower-cases with the Turkish locale and folds the dotless "ı" into "i",
 * so that "ı", "i", "I" and "İ" all find each other. */
function fold(text: string): string {
  return text.toLocaleLowerCase("tr").replaceAll("ı", "i");
}

/** The words of a search text: folded, split at white space. */
export function searchWords(query: string): string[] {
  return fold(query)
    .split(/\s+/u)
    .filter((w) => w.length > 0);
}

/** True when every word is contained in the folded haystack. */
export function matchesWords(words: readonly string[], haystack: string): boolean {
  if (words.length === 0) return true;
  const folded = fold(haystack);
  return words.every((w) => folded.includes(w));
}

/** Unicode code points of a text; the server counts these, not UTF-16 units. */
export function codePointLength(text: string): number {
  let n = 0;
  for (const _ of text) n++;
  return n;
}

/** "{n} {noun}" with an "s" unless n is exactly 1. */
export function countNoun(n: number, noun: string): string {
  return `${n} ${noun}${n === 1 ? "" : "s"}`;
}
