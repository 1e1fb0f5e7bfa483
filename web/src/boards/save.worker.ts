// The save worker: puts a scene save's body together from the texts it holds
// (see sceneBody.ts) and sends it, off the page's main thread.
import { SceneVersion } from "../contract/records";
import { request, RequestError } from "../lib/request";
import { SceneWriter } from "./sceneBody";
import type { SaveAnswer, SaveAsk } from "./saver";

const scope = self as unknown as {
  onmessage: ((e: MessageEvent<SaveAsk>) => void) | null;
  postMessage(answer: SaveAnswer): void;
};
// One writer per open board: each holds the texts of its board's last save.
const writers = new Map<number, SceneWriter>();

scope.onmessage = (e) => {
  const ask = e.data;
  if (ask.kind === "close") {
    writers.delete(ask.saver);
    return;
  }
  let writer = writers.get(ask.saver);
  if (writer === undefined) writers.set(ask.saver, (writer = new SceneWriter()));
  let body: Blob;
  try {
    body = new Blob([writer.body(ask.clientId, ask.changes)], { type: "application/json" });
  } catch (err) {
    scope.postMessage({ n: ask.n, ok: false, message: (err as Error).message, status: null, request: false });
    return;
  }
  request(ask.url, { method: "PUT", schema: SceneVersion, fetcher: (url, init) => fetch(url, { ...init, headers: { "content-type": "application/json" }, body }) }).then(
    (version) => scope.postMessage({ n: ask.n, ok: true, version }),
    (err: unknown) => {
      const isRequest = err instanceof RequestError;
      scope.postMessage({ n: ask.n, ok: false, message: err instanceof Error ? err.message : String(err), status: isRequest ? err.status : null, request: isRequest });
    },
  );
};
