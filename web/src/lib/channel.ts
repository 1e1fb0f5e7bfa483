// The main-window channel: popups ask the main window to show a path and wait
// 500 ms for its answer; without one they open the path themselves.

export const MAIN_WINDOW_CHANNEL = "quillow:main-window";
const CHANNEL_WAIT_MS = 500;

type ChannelMessage =
  | { type: "open"; id: string; href: string }
  | { type: "opened"; id: string };

function parseChannelMessage(data: unknown): ChannelMessage | null {
  if (data === null || typeof data !== "object") return null;
  const m = data as Record<string, unknown>;
  if (typeof m["id"] !== "string") return null;
  if (m["type"] === "open" && typeof m["href"] === "string" && m["href"].startsWith("/")) {
    return { type: "open", id: m["id"], href: m["href"] };
  }
  if (m["type"] === "opened") return { type: "opened", id: m["id"] };
  return null;
}

export interface ChannelLike {
  postMessage(message: unknown): void;
  addEventListener(type: "message", fn: (e: { data: unknown }) => void): void;
  removeEventListener(type: "message", fn: (e: { data: unknown }) => void): void;
}

/** Posts "open" and resolves true when the matching "opened" arrives within
 * the wait, false otherwise. */
export function askMainWindow(
  channel: ChannelLike,
  href: string,
  id: string,
  waitMs = CHANNEL_WAIT_MS,
): Promise<boolean> {
  return new Promise((resolve) => {
    const onMessage = (e: { data: unknown }) => {
      const m = parseChannelMessage(e.data);
      if (m?.type === "opened" && m.id === id) finish(true);
    };
    const timer = setTimeout(() => finish(false), waitMs);
    function finish(answered: boolean) {
      clearTimeout(timer);
      channel.removeEventListener("message", onMessage);
      resolve(answered);
    }
    channel.addEventListener("message", onMessage);
    channel.postMessage({ type: "open", id, href });
  });
}

/** The main window's side: answers every valid "open" after showing it. */
export function answerOpens(channel: ChannelLike, show: (href: string) => void): () => void {
  const onMessage = (e: { data: unknown }) => {
    const m = parseChannelMessage(e.data);
    if (m?.type !== "open") return;
    show(m.href);
    channel.postMessage({ type: "opened", id: m.id });
  };
  channel.addEventListener("message", onMessage);
  return () => channel.removeEventListener("message", onMessage);
}
