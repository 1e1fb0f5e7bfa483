// Shared by every page of the app in this browser, so that many open pages
// hold one event-stream connection, not one each (browsers allow six per host).
/// <reference lib="webworker" />
import { StreamHub, type StreamEvent } from "./hub";

declare const self: SharedWorkerGlobalScope;

const hub = new StreamHub((url) => new EventSource(url));
const sinks = new Map<MessagePort, (e: StreamEvent) => void>();

self.onconnect = (connect: MessageEvent) => {
  const port = connect.ports[0]!;
  const sink = (e: StreamEvent) => port.postMessage(e);
  sinks.set(port, sink);
  port.onmessage = (m: MessageEvent) => {
    if (m.data === "close") {
      sinks.delete(port);
      hub.remove(sink);
      port.close();
    }
  };
  port.start();
  hub.add(sink);
};
