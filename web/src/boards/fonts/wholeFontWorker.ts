// Where the editor's export finds its font worker: this server's own script
// (see wholeFont.worker.ts), in the place of the editor's (see vite.config.ts).
import url from "./wholeFont.worker.ts?worker&url";

/** @public */
export const WorkerUrl = new URL(url, import.meta.url);
