// What a tab shows, by the kind of its address.
import { TEXTS } from "../api/texts";
import { ArtifactPane } from "../artifact/ArtifactPane";
import { parseRoute } from "../lib/address";
import { SessionPane } from "../session/SessionPane";
import { pathOf } from "../layouts/model";
import { useWorkspace } from "./context";
import { TAB_TEXTS } from "./TabLabel";

export function Pane({ href, visible }: { href: string; visible: boolean }) {
  const { payload } = useWorkspace();
  const route = parseRoute(pathOf(href));
  switch (route.kind) {
    case "session":
      return <SessionPane id={route.id} visible={visible} />;
    case "artifact":
      return <ArtifactPane id={route.id} />;
    case "board":
      return (
        <div className="pane board-pane">
          <h2 className="pane-title">{payload?.boards.find((b) => b.id === route.id)?.name ?? TAB_TEXTS.board}</h2>
        </div>
      );
    default:
      return (
        <div className="pane empty-page">
          <h1>{TEXTS.nothingHere}</h1>
        </div>
      );
  }
}
