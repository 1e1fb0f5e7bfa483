// The desktop shell's page bridge. Its presence is the desktop flag; in a
// plain browser it is absent and the page works without it.

interface DesktopBridge {
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
  emit(event: string, payload?: unknown): Promise<void>;
  invoke(command: "restart_to_update"): Promise<void>;
  windows: {
    labels(): Promise<string[]>;
    unminimize(label: string): Promise<void>;
    show(label: string): Promise<void>;
    focus(label: string): Promise<void>;
  };
}

declare global {
  interface Window {
    __VELQUIN_DESKTOP__?: DesktopBridge;
  }
}

export function desktop(): DesktopBridge | undefined {
  return typeof window === "undefined" ? undefined : window.__VELQUIN_DESKTOP__;
}

/** Brings the main window forward: through the bridge on the desktop, by
 * naming the main window in a browser. */
export async function bringMainForward(): Promise<void> {
  const bridge = desktop();
  if (bridge === undefined) {
    window.open("", "quillow");
    return;
  }
  const labels = await bridge.windows.labels();
  if (!labels.includes("main")) return;
  await bridge.windows.unminimize("main");
  await bridge.windows.show("main");
  await bridge.windows.focus("main");
}
