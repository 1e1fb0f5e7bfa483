// Limits checked before anything is sent, in code points as the server counts.
import { codePointLength } from "./text";

const COMMENT_MAX = 5000;
const NAME_MAX = 100;
const FILE_NAME_MAX = 255;
const SHOWN_MAX = 2000;
export const FILES_MAX = 8;
export const FILE_BYTES_MAX = 31_457_280;
const MESSAGE_SEARCH_MIN = 3;

/** A comment body: 1 to 5,000 code points after trimming. */
export function commentBodyOk(body: string): boolean {
  const n = codePointLength(body.trim());
  return n >= 1 && n <= COMMENT_MAX;
}

/** A comment field's text cut to 5,000 code points: the field never holds
 * more than can be added (a length limit of the field itself would count
 * UTF-16 units, and let twice as many through or cut emoji in half). */
export function cappedComment(text: string): string {
  if (text.length <= COMMENT_MAX) return text;
  let n = 0;
  let end = 0;
  for (const c of text) {
    if (n === COMMENT_MAX) break;
    n++;
    end += c.length;
  }
  return text.slice(0, end);
}

/** A board or layout name: 1 to 100 code points after trimming. */
export function nameOk(name: string): boolean {
  const n = codePointLength(name.trim());
  return n >= 1 && n <= NAME_MAX;
}

/** A file name: at most 255 code points, no "/", not only dots, not empty. */
export function fileNameOk(name: string): boolean {
  return (
    codePointLength(name) <= FILE_NAME_MAX && !name.includes("/") && /[^.]/u.test(name)
  );
}

/** A layout's shown path: begins with "/", at most 2,000 code points. */
export function shownOk(shown: string): boolean {
  return shown.startsWith("/") && codePointLength(shown) <= SHOWN_MAX;
}

/** Whether a files selection fits: count and size of each file. */
export function filesOk(sizes: readonly number[]): boolean {
  return sizes.length <= FILES_MAX && sizes.every((s) => s <= FILE_BYTES_MAX);
}

/** Message search runs only from 3 code points of trimmed text on. */
export function messageSearchable(query: string): boolean {
  return codePointLength(query.trim()) >= MESSAGE_SEARCH_MIN;
}
