// Where the whiteboard editor finds its fonts: this server's "/fonts/". The
// editor's code reads the path while its module loads, so this runs first,
// from the page's entry, before the editor or the preview exporter is
// fetched; without it every font goes to the editor's outside fallback,
// which the page's policy refuses.
declare global {
  interface Window {
    EXCALIDRAW_ASSET_PATH?: string | string[];
    EXCALIDRAW_THROTTLE_RENDER?: boolean;
  }
}

window.EXCALIDRAW_ASSET_PATH = "/";
// The editor draws its canvases at the next frame, at most once a frame,
// rather than at every change: a merged scene, and then the cards it brings,
// show without waiting for a drawing each.
window.EXCALIDRAW_THROTTLE_RENDER = true;

export {};
