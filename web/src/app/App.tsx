import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { useEffect } from "react";
import { BrowserRouter } from "react-router";
import { Toaster } from "sonner";
import * as Tooltip from "@radix-ui/react-tooltip";
import { useLiveUpdates } from "../api/queries";
import { TEXTS } from "../api/texts";
import { isPopup, windowNameOf, parseRoute } from "../lib/address";
import { MainWindow } from "./MainWindow";
import { PopupPage } from "./PopupPage";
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

window.name = windowNameOf(parseRoute(window.location.pathname));
registerUpdateOffer();

export function App() {
  return (
    <QueryClientProvider client={queryClient}>
      <Tooltip.Provider delayDuration={500}>
        <BrowserRouter>
          <Page />
        </BrowserRouter>
        <Toaster position="bottom-right" closeButton />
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
  if (isPopup(route)) return <PopupPage route={route} />;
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
