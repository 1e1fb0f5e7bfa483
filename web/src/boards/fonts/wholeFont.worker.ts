// The editor's export hands each font to a worker first when the browser has
// workers; this one gives it back whole (see wholeFont.ts).
const scope = self as unknown as {
  onmessage: ((e: MessageEvent<{ arrayBuffer: ArrayBuffer }>) => void) | null;
  postMessage(font: ArrayBuffer, options: { transfer: Transferable[] }): void;
};

scope.onmessage = (e) => {
  const font = e.data.arrayBuffer;
  scope.postMessage(font, { transfer: [font] });
};
