// The palette's cut of the text before a message-search match.

/** The last 28 characters before the match; when a blank inside them comes
 * before the 20th character, the cut starts after that blank. Cut text is
 * prefixed with "…"; text short enough to show whole is shown as it is. */
export function cutBefore(before: string): string {
  const chars = Array.from(before);
  if (chars.length <= 28) return before;
  const tail = chars.slice(-28);
  const blank = tail.findIndex((c) => /\s/u.test(c));
  const start = blank >= 0 && blank < 19 ? blank + 1 : 0;
  return "…" + tail.slice(start).join("");
}
