// The relative time of a message ("5 min ago"), kept fresh by one clock
// shared by every message. A conversation holds up to a thousand messages:
// when the clock moves only the times whose text changes are drawn again,
// not the messages around them.
import { useSyncExternalStore } from "react";
import { fullDate, relativeTime } from "../lib/time";

const EVERY_MS = 60_000;

const clock = {
  now: Date.now(),
  listeners: new Set<() => void>(),
  timer: 0,
};

function subscribe(listener: () => void): () => void {
  if (clock.listeners.size === 0) {
    clock.now = Date.now();
    clock.timer = window.setInterval(() => {
      clock.now = Date.now();
      for (const f of clock.listeners) f();
    }, EVERY_MS);
  }
  clock.listeners.add(listener);
  return () => {
    clock.listeners.delete(listener);
    if (clock.listeners.size === 0) clearInterval(clock.timer);
  };
}

export function RelativeTime({ at }: { at: string }) {
  // Before the first time is on the page the clock is not running.
  const text = useSyncExternalStore(subscribe, () => relativeTime(at, clock.listeners.size > 0 ? clock.now : Date.now()));
  return (
    <time className="message-time" dateTime={at} title={fullDate(at)}>
      {text}
    </time>
  );
}
