// A small payload builder for the unit tests of the sidebar and palette.
import type { Artifact, Session, SessionsPayload } from "../contract/records";

export function sid(n: number): string {
  return `local_${n.toString(16).padStart(8, "0")}-0000-4000-8000-000000000000`;
}

export function session(n: number, over: Partial<Session> = {}): Session {
  return {
    archived: false,
    createdAt: null,
    environmentId: null,
    favorite: false,
    folder: "/work/a",
    id: sid(n),
    lastActivityAt: `2026-06-${String(10 + (n % 20)).padStart(2, "0")}T12:00:00Z`,
    parent: null,
    pins: 0,
    section: "s1",
    status: "idle",
    title: `Session ${n}`,
    unread: false,
    ...over,
  };
}

export function artifact(name: string, versions: Artifact["versions"], over: Partial<Artifact> = {}): Artifact {
  return {
    deleted: false,
    title: name,
    updatedAt: "2026-06-20T12:00:00Z",
    url: `https://claude.ai/artifact/${name}`,
    versions,
    ...over,
  };
}

export function payload(over: Partial<SessionsPayload> = {}): SessionsPayload {
  return {
    activity: [],
    artifacts: [],
    boards: [],
    claudeCodeHooks: "on",
    comments: [],
    environments: [],
    scope: { accountId: "00000000-0000-4000-8000-000000000001", orgId: "00000000-0000-4000-8000-000000000002" },
    scopes: [],
    sections: [{ id: "s1", name: "Today" }, { id: "s2", name: "Older" }],
    sessionMessages: [],
    sessions: [],
    ticketLinks: [],
    transcriptReading: null,
    ...over,
  };
}
