// A value of the conversation's view that changes while the reader scrolls
// (the current chapter, whether the newest message is out of view). Only the
// small parts that show it read it, so a scroll never draws the messages
// again.
import { useState } from "react";
import { Store } from "../lib/store";

export function useViewValue<T>(initial: T): Store<T> {
  const [store] = useState(() => new Store(initial));
  return store;
}
