// The right side of the main window. The layouts workspace builds on this
// seam; for now it shows the addressed item alone.
import { useCallback, useRef } from "react";
import type { SessionsPayload } from "../contract/records";
import { useMarkSeen } from "../api/queries";
import { TEXTS } from "../api/texts";
import type { useAddress } from "../app/useAddress";
import { artifactId } from "../lib/links";
import { useSeenRule } from "../session/useSeenRule";
import { StatusIcon } from "../ui/StatusIcon";

const EMPTY_TITLE = "Pick a session or an artifact on the left";
const EMPTY_TEXT = "Or drag one here. It opens in a tab; drag it to a tab's edge later to see two side by side.";

interface Props {
  address: ReturnType<typeof useAddress>;
  payload: SessionsPayload | undefined;
}

export function Workspace({ address, payload }: Props) {
  const { route } = address;
  return (
    <main className="workspace" aria-label="Workspace">
      {route.kind === "session" ? (
        <SessionPane id={route.id} payload={payload} scope={address.scope} />
      ) : route.kind === "artifact" ? (
        <ArtifactPane id={route.id} payload={payload} />
      ) : route.kind === "board" ? (
        <div className="pane">
          <h2 className="pane-title">{payload?.boards.find((b) => b.id === route.id)?.name ?? "Board"}</h2>
        </div>
      ) : (
        <div className="workspace-empty">
          <p className="workspace-empty-title">{EMPTY_TITLE}</p>
          <p className="workspace-empty-text">{EMPTY_TEXT}</p>
        </div>
      )}
    </main>
  );
}

function SessionPane({ id, payload, scope }: { id: string; payload: SessionsPayload | undefined; scope: string | null }) {
  const pane = useRef<HTMLDivElement>(null);
  const session = payload?.sessions.find((s) => s.id === id);
  const markSeen = useMarkSeen(scope);
  const mark = useCallback((sessionId: string) => void markSeen([sessionId]), [markSeen]);
  useSeenRule(pane, session, mark);
  if (payload === undefined) return <div className="pane" aria-busy="true" />;
  if (session === undefined) return <div className="pane pane-gone">{TEXTS.sessionGone}</div>;
  return (
    <div className="pane" ref={pane} data-session-pane={id}>
      <h2 className="pane-title">
        <StatusIcon session={session} />
        <span>{session.title}</span>
      </h2>
      <p className="pane-meta">{session.folder}</p>
    </div>
  );
}

function ArtifactPane({ id, payload }: { id: string; payload: SessionsPayload | undefined }) {
  const artifact = payload?.artifacts.find((a) => artifactId(a.url) === id);
  if (payload === undefined) return <div className="pane" aria-busy="true" />;
  if (artifact === undefined) return <div className="pane pane-gone">{TEXTS.artifactGone}</div>;
  return (
    <div className="pane">
      <h2 className="pane-title">{artifact.title}</h2>
      <p className="pane-meta">{artifact.url}</p>
    </div>
  );
}
