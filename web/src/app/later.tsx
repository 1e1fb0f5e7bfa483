// Parts of the page the first screen does not show live in chunks of their
// own, so a launch parses and runs less before the sessions list appears.
// Each is fetched when first needed or, earlier, by `loadLater` once the list
// has shown, so opening one later does not wait for its chunk.
import { Component as ReactComponent, lazy, type ComponentType, type JSX, type ReactNode } from "react";

interface Later<P> {
  // Renders the part; suspends (to the nearest Suspense boundary) only while
  // its chunk is still on its way. When the chunk cannot be fetched (or the
  // part fails to render) it says so in its place, with a button that tries
  // again; the rest of the page goes on.
  Component: (props: P) => JSX.Element;
  load: () => Promise<ComponentType<P>>;
}

const LATER_TEXTS = {
  failed: "This part could not be loaded.",
  retry: "Try again",
};

interface LaterOptions<P> {
  // Where the failure shows, given the part's props and the message with its
  // button; in the part's own place when not given.
  failed?: (props: P, message: ReactNode) => ReactNode;
}

export function later<M, P extends object>(
  load: () => Promise<M>,
  pick: (module: M) => ComponentType<P>,
  options: LaterOptions<P> = {},
): Later<P> {
  let pending: Promise<ComponentType<P>> | null = null;
  let loaded: ComponentType<P> | null = null;
  // A browser may keep a module whose fetch failed as failed for the life of
  // the page, so that importing the same address again fails at once without
  // asking the server (Chromium 150 does; later ones fetch again). Once a
  // fetch has failed, each try asks for the part's file under an address of
  // its own.
  let failedAt: URL | null = null;
  let tries = 0;
  const fetchModule = (): Promise<M> => {
    if (failedAt === null) return load();
    const address = new URL(failedAt);
    address.searchParams.set("try", String(++tries));
    return import(/* @vite-ignore */ address.href) as Promise<M>;
  };
  const start = () => {
    if (pending) return pending;
    const fetching: Promise<ComponentType<P>> = fetchModule().then(
      (module) => (loaded = pick(module)),
      (error: unknown) => {
        failedAt ??= moduleAddressOf(error);
        // A failed fetch is tried again the next time the part is needed.
        if (pending === fetching) pending = null;
        throw error;
      },
    );
    pending = fetching;
    return fetching;
  };
  // React keeps a lazy part's failure for good: trying again replaces a
  // failed one by a fresh one, which fetches again when rendered.
  let failed = false;
  const makeLazy = () =>
    lazy(() =>
      start().then(
        (component) => ({ default: component }),
        (error: unknown) => {
          failed = true;
          throw error;
        },
      ),
    );
  let Lazy = makeLazy();
  const retry = () => {
    if (!failed) return;
    failed = false;
    // A fetch still on its way began before the ask: it is not waited for.
    pending = null;
    Lazy = makeLazy();
  };
  // Once loaded the part renders at once: a lazy component would still
  // suspend on its first render, and React holds back revealing a suspended
  // boundary for a while.
  function Component(props: P) {
    return (
      <PartBoundary
        retry={retry}
        failed={(message) => (options.failed ? options.failed(props, message) : message)}
        render={() => {
          const Loaded = loaded ?? Lazy;
          return <Loaded {...props} />;
        }}
      />
    );
  }
  return { Component, load: start };
}

// The address of the module file a failed import names, when it is one of
// this page's own: Chromium and Firefox end the message with it.
function moduleAddressOf(error: unknown): URL | null {
  const found = error instanceof Error ? /(https?:\/\/\S+)$/.exec(error.message) : null;
  if (!found) return null;
  try {
    const address = new URL(found[1]);
    return address.origin === window.location.origin ? address : null;
  } catch {
    return null;
  }
}

// Keeps a part's failure to itself. React catches render errors only in a
// class component; `render` is called afresh on every render, so trying again
// (after `retry`) picks up a part loaded or replaced since.
interface PartBoundaryProps {
  render: () => ReactNode;
  retry: () => void;
  failed: (message: ReactNode) => ReactNode;
}

class PartBoundary extends ReactComponent<PartBoundaryProps, { failed: boolean }> {
  state = { failed: false };

  static getDerivedStateFromError() {
    return { failed: true };
  }

  render() {
    if (!this.state.failed) return this.props.render();
    return this.props.failed(
      <div className="part-error" role="alert">
        <p>{LATER_TEXTS.failed}</p>
        <button
          type="button"
          className="button"
          onClick={() => {
            this.props.retry();
            this.setState({ failed: false });
          }}
        >
          {LATER_TEXTS.retry}
        </button>
      </div>,
    );
  }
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
