// A search the diagram cleaning makes in many places.

/** The index of the first match of `pattern` (a global or sticky pattern,
 * whose position this sets) at or after `at`, or the text's length when
 * there is none. */
export function indexOfMatch(text: string, pattern: RegExp, at: number): number {
  pattern.lastIndex = at;
  return pattern.exec(text)?.index ?? text.length;
}
