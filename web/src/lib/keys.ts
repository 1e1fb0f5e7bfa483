// Key hints in the names of the user's own system: the Mac's symbols on a
// Mac, iPhone or iPad ("⇧⌘K"), the written names elsewhere ("Ctrl+Shift+K"),
// where the keys pressed are Ctrl and Alt, not Command and Option.

/** A modifier as the page's handlers read it: "mod" is Command on a Mac
 * and Control elsewhere; "ctrl" is Control everywhere. */
type Modifier = "ctrl" | "alt" | "shift" | "mod";

function isApple(): boolean {
  return /Mac|iPhone|iPad/u.test(navigator.platform || navigator.userAgent);
}

const APPLE: Record<Modifier, string> = { ctrl: "⌃", alt: "⌥", shift: "⇧", mod: "⌘" };
const OTHER: Record<Modifier, string> = { ctrl: "Ctrl", alt: "Alt", shift: "Shift", mod: "Ctrl" };
// The order each system writes its modifiers in.
const APPLE_ORDER: readonly Modifier[] = ["ctrl", "alt", "shift", "mod"];
const OTHER_ORDER: readonly Modifier[] = ["mod", "ctrl", "alt", "shift"];

/** A combination of modifiers and, optionally, a key: "⇧⌘K" on a Mac,
 * "Ctrl+Shift+K" elsewhere. */
export function keyHint(modifiers: readonly Modifier[], key = "", apple = isApple()): string {
  const names = apple ? APPLE : OTHER;
  const held = [...new Set((apple ? APPLE_ORDER : OTHER_ORDER).filter((m) => modifiers.includes(m)).map((m) => names[m]))];
  if (apple) return held.join("") + key;
  return [...held, ...(key ? [key] : [])].join("+");
}

