// The font step of the whiteboard editor's SVG export, without cutting each
// font down to the glyphs drawn. The editor's own step decodes and encodes
// the fonts with code that compiles functions at run time, which the page's
// policy refuses: it failed on every preview, logged it, and inlined each
// font whole anyway, after seconds spent trying. The build puts this module
// in the place of the editor's (see vite.config.ts), so an export inlines the
// font files it draws with whole at once: a few tens of kilobytes a file.

/** The message the editor's font workers understand.
 * @public */
export const Commands = { Subset: "SUBSET" } as const;

/** The font as it is: nothing is cut.
 * @public */
export async function subsetToBinary(font: ArrayBuffer): Promise<ArrayBuffer> {
  return font;
}

/** The font as a data URL.
 * @public */
export async function toBase64(font: ArrayBuffer): Promise<string> {
  const bytes = new Uint8Array(font);
  let text = "";
  // In slices: one call with every byte as an argument overflows the stack
  // on the larger font files.
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return `data:font/woff2;base64,${btoa(text)}`;
}

/** The whole font as a data URL.
 * @public */
export async function subsetToBase64(font: ArrayBuffer): Promise<string> {
  return toBase64(font);
}
