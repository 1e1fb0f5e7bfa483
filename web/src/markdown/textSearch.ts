// A search the diagram cleaning makes in many places.

/** The index of the first match of `pattern` at or after `at`, or the
 * text's length when there is none. REQUIRES: a global pattern that matches
 * one character (a class such as /[;\n]/g); this sets its position. No match
 * is built, as the cleaning searches once per statement or sign. */
export function indexOfMatch(text: string, pattern: RegExp, at: number): number {
  pattern.lastIndex = at;
  return pattern.test(text) ? pattern.lastIndex - 1 : text.length;
}
