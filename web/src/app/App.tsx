import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { lazy, Suspense, useEffect } from "react";
import { BrowserRouter } from "react-router";
import * as Tooltip from "@radix-ui/react-tooltip";
import { prefetchPayload, useLiveUpdates } from "../api/queries";
import { TEXTS } from "../api/texts";
import { isPopup, windowNameOf, parseQuery, parseRoute } from "../lib/address";
import { MainWindow } from "./MainWindow";
import { Toasts } from "../ui/Toasts";
import { registerUpdateOffer } from "./updateOffer";
import { useAddress } from "./useAddress";

// Data never goes stale by time and is not refetched on focus; it refreshes
// by invalidation, polling or an explicit fetch only. Failures are shown, not
// retried.
const queryClient = new QueryClient({
  defaultOptions: {
    queries: {
      staleTime: Infinity,
      refetchOnWindowFocus: false,
      refetchOnReconnect: false,
      retry: false,
    },
    mutations: { retry: false },
  },
});

// The popup windows are their own chunk: the main window, which every
// launch shows first, does not parse them.
const PopupPage = lazy(() => import("./PopupPage").then((m) => ({ default: m.PopupPage })));

const startRoute = parseRoute(window.location.pathname);
window.name = windowNameOf(startRoute);
registerUpdateOffer();
// The main window's list is asked for before the first render, so the answer
// is on its way while the page builds instead of after it.
if (startRoute.kind !== "unknown" && !isPopup(startRoute))
  prefetchPayload(queryClient, parseQuery(window.location.search, startRoute).scope);

export function App() {
  return (
    <QueryClientProvider client={queryClient}>
      <Tooltip.Provider delayDuration={500}>
        <BrowserRouter>
          <Page />
        </BrowserRouter>
        <Toasts />
      </Tooltip.Provider>
    </QueryClientProvider>
  );
}

function Page() {
  const { route } = useAddress();
  useEffect(() => {
    document.title = "Velquin";
  }, []);
  if (route.kind === "unknown") return <NotFound />;
  if (isPopup(route))
    return (
      <Suspense fallback={null}>
        <PopupPage route={route} />
      </Suspense>
    );
  return <MainWindow />;
}

function NotFound() {
  useLiveUpdates();
  return (
    <main className="empty-page">
      <h1>{TEXTS.nothingHere}</h1>
      <p>{TEXTS.linkOld}</p>
    </main>
  );
}
