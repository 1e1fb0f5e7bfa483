// The page's one subscription to the server's change events: through the
// shared worker when the browser has one, else one EventSource of its own.
// Events whose data does not validate are dropped.
import { BoardSceneEvent, LayoutSavedEvent, SessionStartedEvent } from "../contract/records";
import { Listeners } from "../lib/store";
import { StreamHub, type EventName, type StreamEvent } from "./hub";

type EventData = {
  changed: Record<string, never>;
  "layout-saved": LayoutSavedEvent;
  "board-scene": BoardSceneEvent;
  "session-started": SessionStartedEvent;
};

// The page's connection opens with the first listener and closes with the last.
const listeners = new Listeners<StreamEvent>(connect);
const deliver = (e: StreamEvent) => listeners.emit(e);

function connect(): () => void {
  if (typeof SharedWorker !== "undefined") {
    try {
      const worker = new SharedWorker(new URL("./eventsWorker.ts", import.meta.url), {
        type: "module",
        name: "velquin-events",
      });
      worker.port.onmessage = (m: MessageEvent<StreamEvent>) => deliver(m.data);
      worker.port.start();
      const bye = () => worker.port.postMessage("close");
      window.addEventListener("pagehide", bye);
      return () => {
        window.removeEventListener("pagehide", bye);
        bye();
      };
    } catch {
      // Fall through to a connection of this page's own.
    }
  }
  const hub = new StreamHub((url) => new EventSource(url));
  hub.add(deliver);
  return () => hub.remove(deliver);
}

export function parseEvent<N extends EventName>(name: N, data: string): EventData[N] | null {
  let json: unknown;
  try {
    json = JSON.parse(data);
  } catch {
    return null;
  }
  const schema =
    name === "layout-saved" ? LayoutSavedEvent : name === "board-scene" ? BoardSceneEvent : name === "session-started" ? SessionStartedEvent : null;
  if (schema === null) {
    return json !== null && typeof json === "object" && !Array.isArray(json) ? ({} as EventData[N]) : null;
  }
  const parsed = schema.safeParse(json);
  return parsed.success ? (parsed.data as EventData[N]) : null;
}

/** Listens to one event name; returns the unsubscribe function. */
export function listen<N extends EventName>(name: N, handler: (data: EventData[N]) => void): () => void {
  return listeners.add((e) => {
    if (e.name !== name) return;
    const data = parseEvent(name, e.data);
    if (data !== null) handler(data);
  });
}

/** Listens to reconnects of the stream after a break (the server may be
 * back); returns the unsubscribe function. */
export function listenReconnects(handler: () => void): () => void {
  return listeners.add((e) => {
    if (e.reconnected === true) handler();
  });
}
