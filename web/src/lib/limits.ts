// Limits checked before anything is sent, in code points as the server counts.
import { codePointLength } from "./text";

const COMMENT_MAX = 5000;
const NAME_MAX = 100;
export const FILE_NAME_MAX = 255;
const SHOWN_MAX = 2000;
export const FILES_MAX = 8;
export const FILE_BYTES_MAX = 31_457_280;
const MESSAGE_SEARCH_MIN = 3;

/** A comment body: 1 to 5,000 code points after trimming. */
export function commentBodyOk(body: string): boolean {
  const n = codePointLength(body.trim());
  return n >= 1 && n <= COMMENT_MAX;
}

/** What an edit of a comment field leaves: the text, where the caret goes,
 * and whether some of what was inserted was left out. */
interface Fitted {
  text: string;
  caret: number;
  cut: boolean;
}

/** The first `n` code points of a text (never half an emoji). */
function firstCodePoints(text: string, n: number): string {
  if (n <= 0) return "";
  let end = 0;
  for (const c of text) {
    if (n-- === 0) break;
    end += c.length;
  }
  return text.slice(0, end);
}

/** Puts `inserted` in place of value[start, end) (UTF-16 offsets, as a text
 * field's selection gives them) so that the field holds at most 5,000 code
 * points: what was written stays whole, and the insertion is cut to the room
 * left where it lands. A field needs this rather than a length limit of its
 * own, which would count UTF-16 units and let emoji through twice over or
 * halve them. */
export function fitInsertion(value: string, start: number, end: number, inserted: string, max = COMMENT_MAX): Fitted {
  const room = max - (codePointLength(value) - codePointLength(value.slice(start, end)));
  const fits = codePointLength(inserted) <= room ? inserted : firstCodePoints(inserted, room);
  return { text: value.slice(0, start) + fits + value.slice(end), caret: start + fits.length, cut: fits !== inserted };
}

const isLowSurrogate = (code: number) => code >= 0xdc00 && code <= 0xdfff;

/** The same rule for a change seen only as the text before and after it
 * (an input method's, for example): the part that differs is taken as what
 * was inserted in place of what was there. */
export function fitChange(before: string, after: string, max = COMMENT_MAX): Fitted {
  let start = 0;
  const shorter = Math.min(before.length, after.length);
  while (start < shorter && before[start] === after[start]) start++;
  let tail = 0;
  while (tail < shorter - start && before[before.length - 1 - tail] === after[after.length - 1 - tail]) tail++;
  // Never split a surrogate pair between the kept and the inserted parts.
  if (start > 0 && isLowSurrogate(after.charCodeAt(start))) start--;
  if (tail > 0 && isLowSurrogate(after.charCodeAt(after.length - tail))) tail--;
  return fitInsertion(before, start, before.length - tail, after.slice(start, after.length - tail), max);
}

/** A board or layout name: 1 to 100 code points after trimming. */
export function nameOk(name: string): boolean {
  const n = codePointLength(name.trim());
  return n >= 1 && n <= NAME_MAX;
}

/** What is wrong with a file name, if anything: more than 255 code points,
 * a "/", or nothing but dots (an empty name included). */
export type FileNameFault = "long" | "slash" | "dots";

export function fileNameFault(name: string): FileNameFault | null {
  if (codePointLength(name) > FILE_NAME_MAX) return "long";
  if (name.includes("/")) return "slash";
  if (!/[^.]/u.test(name)) return "dots";
  return null;
}

/** A file name: at most 255 code points, no "/", not only dots, not empty. */
export function fileNameOk(name: string): boolean {
  return fileNameFault(name) === null;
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
