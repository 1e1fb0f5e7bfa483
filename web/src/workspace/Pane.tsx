// What a tab shows, by the kind of its address.
import { TEXTS } from "../api/texts";
import { ArtifactPane } from "../artifact/ArtifactPane";
import { BoardTab } from "../boards/BoardTab";
import { parseRoute } from "../lib/address";
import { SessionPane } from "../session/SessionPane";
import { pathOf } from "../layouts/model";

export function Pane({ href, visible }: { href: string; visible: boolean }) {
  const route = parseRoute(pathOf(href));
  switch (route.kind) {
    case "session":
      return <SessionPane id={route.id} visible={visible} />;
    case "artifact":
      return <ArtifactPane id={route.id} />;
    case "board":
      return <BoardTab id={route.id} />;
    default:
      return (
        <div className="pane empty-page">
          <h1>{TEXTS.nothingHere}</h1>
        </div>
      );
  }
}
