// What a tab shows, by the kind of its address.
import { Suspense } from "react";
import { TEXTS } from "../api/texts";
import { later, loadLater } from "../app/later";
import { parseRoute } from "../lib/address";
import { pathOf } from "../layouts/model";

// The panes are chunks of their own, loaded once the sessions list has shown.
const SessionPane = later(() => import("../session/SessionPane"), (m) => m.SessionPane);
const ArtifactPane = later(() => import("../artifact/ArtifactPane"), (m) => m.ArtifactPane);
const BoardTab = later(() => import("../boards/BoardTab"), (m) => m.BoardTab);
loadLater(SessionPane.load, ArtifactPane.load, BoardTab.load);

export function Pane({ href, visible }: { href: string; visible: boolean }) {
  return (
    <Suspense fallback={null}>
      <PaneOf href={href} visible={visible} />
    </Suspense>
  );
}

function PaneOf({ href, visible }: { href: string; visible: boolean }) {
  const route = parseRoute(pathOf(href));
  switch (route.kind) {
    case "session":
      return <SessionPane.Component id={route.id} visible={visible} />;
    case "artifact":
      return <ArtifactPane.Component id={route.id} />;
    case "board":
      return <BoardTab.Component id={route.id} />;
    default:
      return (
        <div className="pane empty-page">
          <h1>{TEXTS.nothingHere}</h1>
        </div>
      );
  }
}
