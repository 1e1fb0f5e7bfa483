// The relative time of a message ("5 min ago"), kept fresh by one clock
// shared by every message. A conversation holds up to a thousand messages:
// when the clock moves only the times whose text changes are drawn again,
// not the messages around them.
import { Store, useStore } from "../lib/store";
import { fullDate, relativeTime } from "../lib/time";

const EVERY_MS = 60_000;

// Runs while any time is on the page.
const clock = new Store(Date.now(), (c) => {
  c.set(Date.now());
  const timer = window.setInterval(() => c.set(Date.now()), EVERY_MS);
  return () => clearInterval(timer);
});

export function RelativeTime({ at }: { at: string }) {
  // Before the first time is on the page the clock is not running.
  const text = useStore(clock, (now) => relativeTime(at, clock.followed ? now : Date.now()));
  return (
    <time className="message-time" dateTime={at} title={fullDate(at)}>
      {text}
    </time>
  );
}
