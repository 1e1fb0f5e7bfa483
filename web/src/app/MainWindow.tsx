// The main window: the sidebar on the left, the workspace on the right, the
// command palette over both.
import { Suspense, useCallback, useEffect, useRef, useState, type ComponentProps } from "react";
import * as Dialog from "@radix-ui/react-dialog";
import { useQueryClient } from "@tanstack/react-query";
import { useLocation, useNavigationType } from "react-router";
import { keys, refresh } from "../api/keys";
import { usePayload, useLayouts, useLiveUpdates, scopeText } from "../api/queries";
import { answerOpens, MAIN_WINDOW_CHANNEL } from "../lib/channel";
import { Sidebar } from "../sidebar/Sidebar";
import { DEFAULT_OPTIONS, type DisplayOptions } from "../sidebar/lists";
import { openThroughLayouts, useShownMap } from "../layouts/shown";
import { Workspace } from "../workspace/Workspace";
import { P } from "../palette/texts";
import { Icon } from "../ui/icons";
import { Store, useStore } from "../lib/store";
import { later, loadLater, startLoadingLater } from "./later";
import { narrowViewAfter, showsList, type NarrowView } from "./narrowView";
import { useAddress } from "./useAddress";
import { useNarrowFocus } from "./useNarrowFocus";

// The command palette is a chunk of its own, loaded once the list has shown.
// When its code cannot be fetched, the failure shows where the palette would
// open, and closes as the palette does.
const Palette = later(() => import("../palette/Palette"), (m) => m.Palette, {
  failed: (props, message) => (
    <Dialog.Root open={props.open} onOpenChange={(open) => !open && props.onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className="dialog-overlay" />
        <Dialog.Content className="palette" aria-describedby={undefined}>
          <Dialog.Title className="sr-only">{P.title}</Dialog.Title>
          {message}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  ),
});
loadLater(Palette.load);

const BACK_TO_LIST = "Back to the list";

/** The side a narrow window shows, "list" or "item", and the way back to the
 * list. Wide windows show both sides, whatever this says. */
function useNarrowView(itemAddress: boolean): [NarrowView, () => void] {
  const location = useLocation();
  const navigation = useNavigationType();
  const [shown, setShown] = useState<{ key: string; view: NarrowView }>(() => ({ key: location.key, view: itemAddress ? "item" : "list" }));
  let view = shown.view;
  if (shown.key !== location.key) {
    view = narrowViewAfter(shown.view, navigation, showsList(location.state));
    setShown({ key: location.key, view });
  }
  return [itemAddress ? view : "list", () => setShown({ key: location.key, view: "list" })];
}

export function MainWindow() {
  const address = useAddress();
  const { scope, navigate, route } = address;
  const qc = useQueryClient();
  const payload = usePayload(scope);
  const currentScope = payload.data ? scopeText(payload.data) : null;
  const layouts = useLayouts(scope, currentScope);
  // The layout this page shows, by the rule the workspace chose it with: the
  // server's last used one may be another page's.
  const shownMap = useShownMap();
  const shownLayoutId = currentScope !== null ? (shownMap.get(currentScope) ?? null) : null;

  const [options, setOptions] = useState<DisplayOptions>(DEFAULT_OPTIONS);
  const [listSearch, setListSearch] = useState("");
  // Whether the palette is open lives in a store its host follows, so that
  // opening it draws the palette alone, not the whole window again.
  const [palette] = useState(() => new Store<PaletteState>(CLOSED));

  // A session started in this scope: refresh the list so it shows at once.
  const onSessionStarted = useCallback(
    (startedScope: string) => {
      if (startedScope === currentScope) void refresh(qc, { queryKey: keys.payload(scope) });
    },
    [qc, scope, currentScope],
  );
  useLiveUpdates(onSessionStarted);

  useEffect(() => {
    const channel = new BroadcastChannel(MAIN_WINDOW_CHANNEL);
    const stop = answerOpens(channel, (href) => {
      if (!openThroughLayouts(href)) navigate(href);
    });
    return () => {
      stop();
      channel.close();
    };
  }, [navigate]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented || e.key.toLowerCase() !== "k" || !(e.metaKey || e.ctrlKey) || e.altKey) return;
      e.preventDefault();
      palette.set({ open: !palette.get().open, text: "" });
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [palette]);

  // The first screen, the list and the workspace's layout, has shown: the
  // rest loads now.
  const firstScreenShown = payload.isError || layouts.data !== undefined || layouts.isError;
  useEffect(() => {
    if (firstScreenShown) startLoadingLater();
  }, [firstScreenShown]);

  const openPalette = useCallback((text: string) => palette.set({ open: true, text }), [palette]);
  const [narrowView, backToList] = useNarrowView(route.kind === "session" || route.kind === "artifact" || route.kind === "board");
  const window_ = useRef<HTMLDivElement>(null);
  useNarrowFocus(window_, narrowView);

  return (
    <div className="main-window" data-narrow-view={narrowView} ref={window_}>
      <Sidebar
        address={address}
        payload={payload}
        options={options}
        onOptions={setOptions}
        search={listSearch}
        onSearch={setListSearch}
        onOpenPalette={openPalette}
      />
      <div className="narrow-bar">
        <button type="button" className="button" onClick={backToList}>
          <Icon.Back />
          {BACK_TO_LIST}
        </button>
      </div>
      <Workspace address={address} payload={payload.data} payloadFailed={payload.isError && payload.data === undefined} />
      <PaletteHost
        state={palette}
        address={address}
        payload={payload.data}
        layouts={layouts.data?.layouts ?? NO_LAYOUTS}
        shownLayoutId={shownLayoutId}
        options={options}
        onOptions={setOptions}
        onFilterList={(text) => {
          setListSearch(text);
          palette.set(CLOSED);
        }}
      />
    </div>
  );
}

interface PaletteState {
  open: boolean;
  text: string;
}

const CLOSED: PaletteState = { open: false, text: "" };
const NO_LAYOUTS: never[] = [];

type PaletteProps = Omit<ComponentProps<typeof Palette.Component>, "open" | "initialText" | "onClose">;

/** The palette, mounted when first opened; closed it renders nothing. */
function PaletteHost({ state, ...props }: PaletteProps & { state: Store<PaletteState> }) {
  const { open, text } = useStore(state);
  const [mounted, setMounted] = useState(false);
  if (open && !mounted) setMounted(true);
  if (!mounted) return null;
  return (
    <Suspense fallback={null}>
      <Palette.Component {...props} open={open} initialText={text} onClose={() => state.set(CLOSED)} />
    </Suspense>
  );
}
