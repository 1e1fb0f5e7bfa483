// Parts of the page the first screen does not show live in chunks of their
// own, so a launch parses and runs less before the sessions list appears.
// Each is fetched when first needed or, earlier, by `loadLater` once the list
// has shown, so opening one later does not wait for its chunk.
import { lazy, type ComponentType, type JSX } from "react";

export interface Later<P> {
  // Renders the part; suspends (to the nearest Suspense boundary) only while
  // its chunk is still on its way.
  Component: (props: P) => JSX.Element;
  load: () => Promise<ComponentType<P>>;
}

export function later<P extends object>(load: () => Promise<ComponentType<P>>): Later<P> {
  let pending: Promise<ComponentType<P>> | null = null;
  let loaded: ComponentType<P> | null = null;
  const start = () =>
    (pending ??= load().then(
      (component) => (loaded = component),
      (error: unknown) => {
        // A failed fetch is tried again the next time the part is needed.
        pending = null;
        throw error;
      },
    ));
  const Lazy = lazy(() => start().then((component) => ({ default: component })));
  // Once loaded the part renders at once: a lazy component would still
  // suspend on its first render, and React holds back revealing a suspended
  // boundary for a while.
  function Component(props: P) {
    const Loaded = loaded ?? Lazy;
    return <Loaded {...props} />;
  }
  return { Component, load: start };
}

const waiting: Array<() => Promise<unknown>> = [];
let started = false;

// Queues parts to load after the first screen; `startLoadingLater` runs the
// queue once that screen has painted.
export function loadLater(...loads: Array<() => Promise<unknown>>) {
  if (started) loads.forEach(run);
  else waiting.push(...loads);
}

export function startLoadingLater() {
  if (started) return;
  started = true;
  // After the next frame is painted, one part at a time so input between
  // them is not held up.
  requestAnimationFrame(() =>
    setTimeout(() => {
      void waiting.splice(0).reduce<Promise<unknown>>((previous, load) => previous.then(() => run(load)), Promise.resolve());
    }, 0),
  );
}

function run(load: () => Promise<unknown>): Promise<unknown> {
  // A part that fails to load now is fetched again when it is needed.
  return load().catch(() => undefined);
}
