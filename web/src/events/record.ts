// The day-by-day record of what the sessions did, derived in the page from the
// sessions payload: raw events, then per session the requests with their
// turns and waits, then the rows the events window lists.
import type { ActivityEntry, SessionsPayload } from "../contract/records";
import { codePointLength } from "../lib/text";

export type Owner = { kind: "session"; id: string } | { kind: "artifact"; url: string };

export const ownerKey = (o: Owner) => (o.kind === "session" ? `s:${o.id}` : `a:${o.url}`);

/** A turn or a wait; `end` null while it is still going on. */
export interface Span {
  kind: "turn" | "wait";
  start: number;
  end: number | null;
}

export interface Output {
  title: string;
  version: number | null;
  at: number;
}

interface RowBase {
  id: string;
  owner: Owner;
  start: number;
  /** null while open; a point event ends where it starts. */
  end: number | null;
  unseen: boolean;
}

export type Row =
  | (RowBase & {
      kind: "request";
      text: string | null;
      promptId: string | null;
      spans: Span[];
      outputs: Output[];
      folded: string[];
    })
  | (RowBase & { kind: "turn" | "wait" })
  | (RowBase & { kind: "output"; title: string; version: number | null })
  | (RowBase & { kind: "comment" | "deleted"; body: string })
  | (RowBase & { kind: "started" })
  | (RowBase & { kind: "favorite"; favorite: boolean });

type RowKind = Row["kind"];
export type RequestRow = Extract<Row, { kind: "request" }>;

/** A request of at most this many characters (trimmed) joins the one before. */
const FOLD_MAX_CHARS = 12;

const ms = (at: string) => Date.parse(at);

type Work = Extract<ActivityEntry, { kind: "session.status" | "request.started" }>;

interface OpenRequest {
  id: string;
  text: string | null;
  promptId: string | null;
  start: number;
  end: number | null;
  spans: Span[];
  folded: string[];
}

/** The requests and the loose turns and waits of one session, from its
 * activity in time order. `stayOpen` says what may stay open at the end
 * (from the session's current status); everything else closes at `closeAt`. */
function sessionWork(
  entries: readonly Work[],
  status: string | null,
  closeAt: number,
): { requests: OpenRequest[]; loose: (Span & { id: string })[] } {
  const requests: OpenRequest[] = [];
  const loose: (Span & { id: string })[] = [];
  let request: OpenRequest | null = null;
  let turn: Span | null = null;
  let wait: Span | null = null;

  const target = () => (request ? request.spans : null);
  const add = (span: Span & { id: string }) => {
    const list = target();
    if (list) list.push(span);
    else loose.push(span);
  };
  const closeTurn = (t: number) => {
    if (turn) turn.end = Math.max(turn.start, t);
    turn = null;
  };
  const closeWait = (t: number) => {
    if (wait) wait.end = Math.max(wait.start, t);
    wait = null;
  };
  const closeRequest = (t: number) => {
    closeTurn(t);
    closeWait(t);
    if (request) request.end = Math.max(request.start, t);
    request = null;
  };

  const timed = entries.map((e) => ({ e, t: ms(e.at) }));
  timed.sort((a, b) => a.t - b.t);
  for (const { e, t } of timed) {
    if (e.kind === "request.started") {
      closeRequest(t);
      request = { id: e.id, text: e.text, promptId: e.promptId, start: t, end: null, spans: [], folded: [] };
      requests.push(request);
    } else if (e.status === "waiting") {
      closeTurn(t);
      if (!wait) {
        const span = { kind: "wait" as const, start: t, end: null, id: e.id };
        wait = span;
        add(span);
      }
    } else if (e.status === "running") {
      closeWait(t);
      if (!turn) {
        const span = { kind: "turn" as const, start: t, end: null, id: e.id };
        turn = span;
        add(span);
      }
    } else if (request) {
      closeRequest(t);
    } else {
      closeTurn(t);
      closeWait(t);
    }
  }

  // What is still open stays open only while the session's status says so.
  if (status !== "running") closeTurn(closeAt);
  if (status !== "waiting") closeWait(closeAt);
  if (status !== "running" && status !== "waiting") closeRequest(closeAt);
  return { requests, loose };
}

/** Folds short requests into the one before them. */
function foldShort(requests: OpenRequest[]): OpenRequest[] {
  const out: OpenRequest[] = [];
  for (const r of requests) {
    const text = r.text?.trim() ?? "";
    const previous = out.at(-1);
    if (previous && text.length > 0 && codePointLength(text) <= FOLD_MAX_CHARS) {
      previous.folded.push(text, ...r.folded);
      previous.spans.push(...r.spans);
      previous.end = r.end === null ? null : Math.max(previous.end ?? r.end, r.end);
      continue;
    }
    out.push(r);
  }
  return out;
}

const covers = (start: number, end: number | null, t: number, now: number) => start <= t && t <= (end ?? now);

/** Every row of the scope, newest first. */
export function deriveRows(payload: SessionsPayload, now: number): Row[] {
  const sessions = new Map(payload.sessions.map((s) => [s.id, s]));
  const rows: Row[] = [];

  // Work per session.
  const work = new Map<string, Work[]>();
  for (const e of payload.activity) {
    if ((e.kind === "session.status" || e.kind === "request.started") && e.sessionId !== null) {
      const list = work.get(e.sessionId) ?? [];
      list.push(e);
      work.set(e.sessionId, list);
    }
  }
  const requestsOf = new Map<string, RequestRow[]>();
  for (const [sessionId, entries] of work) {
    const s = sessions.get(sessionId);
    let first = Infinity;
    let last = -Infinity;
    for (const e of entries) {
      const t = ms(e.at);
      if (t < first) first = t;
      if (t > last) last = t;
    }
    // A session no longer listed has no status: its work closes at its last event.
    const closeAt = s ? Math.max(first, ms(s.lastActivityAt)) : last;
    const { requests, loose } = sessionWork(entries, s?.status ?? null, closeAt);
    const owner: Owner = { kind: "session", id: sessionId };
    const list: RequestRow[] = foldShort(requests).map((r) => ({
      kind: "request",
      id: r.id,
      owner,
      start: r.start,
      end: r.end,
      text: r.text,
      promptId: r.promptId,
      spans: r.spans,
      outputs: [],
      folded: r.folded,
      unseen: false,
    }));
    requestsOf.set(sessionId, list);
    rows.push(...list);
    for (const span of loose) rows.push({ kind: span.kind, id: span.id, owner, start: span.start, end: span.end, unseen: false });
  }

  for (const s of payload.sessions) {
    if (s.createdAt !== null) {
      rows.push({ kind: "started", id: `started:${s.id}`, owner: { kind: "session", id: s.id }, start: ms(s.createdAt), end: ms(s.createdAt), unseen: false });
    }
  }

  for (const a of payload.artifacts) {
    a.versions.forEach((v, i) => {
      const t = ms(v.at);
      const output: Output = { title: a.title, version: v.version, at: t };
      const into = v.sessionId === null ? undefined : requestsOf.get(v.sessionId)?.find((r) => covers(r.start, r.end, t, now));
      if (into) {
        into.outputs.push(output);
        return;
      }
      // An output belongs to the session that published it, when known.
      const owner: Owner = v.sessionId !== null ? { kind: "session", id: v.sessionId } : { kind: "artifact", url: a.url };
      rows.push({ kind: "output", id: `output:${a.url}:${i}`, owner, start: t, end: t, title: a.title, version: v.version, unseen: false });
    });
  }

  const targetOwner = (t: { kind: "session"; id: string } | { kind: "artifact"; url: string }): Owner =>
    t.kind === "session" ? { kind: "session", id: t.id } : { kind: "artifact", url: t.url };
  for (const c of payload.comments) {
    const owner = targetOwner(c.target);
    const at = ms(c.createdAt);
    rows.push({ kind: "comment", id: `comment:${c.id}`, owner, start: at, end: at, body: c.body, unseen: false });
    if (c.editedAt) {
      const ed = ms(c.editedAt);
      rows.push({ kind: "comment", id: `edited:${c.id}`, owner, start: ed, end: ed, body: c.body, unseen: false });
    }
  }

  for (const e of payload.activity) {
    const at = ms(e.at);
    if (e.kind === "favorite.changed") {
      rows.push({ kind: "favorite", id: e.id, owner: { kind: "session", id: e.sessionId }, start: at, end: at, favorite: e.favorite, unseen: false });
    } else if (e.kind === "comment.deleted") {
      rows.push({ kind: "deleted", id: e.id, owner: targetOwner(e.target), start: at, end: at, body: e.body, unseen: false });
    }
  }

  const seenAt = new Map(payload.sessions.map((s) => [s.id, s.seenAt ? ms(s.seenAt) : null]));
  for (const r of rows) {
    if (r.owner.kind !== "session" || r.kind === "wait" || r.kind === "favorite" || r.end === null) continue;
    const seen = seenAt.get(r.owner.id);
    if (seen === undefined) continue;
    r.unseen = seen === null || r.end > seen;
  }

  rows.sort((a, b) => b.start - a.start || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
  return rows;
}

/** Whether a row covers the day [dayStart, dayEnd). */
export function coversDay(row: Pick<Row, "start" | "end">, dayStart: number, dayEnd: number, now: number): boolean {
  return row.start < dayEnd && (row.end ?? now) >= dayStart;
}

/** Turns of a row (a request's, or the row itself). */
export function turnsOf(row: Row): Span[] {
  if (row.kind === "request") return row.spans.filter((s) => s.kind === "turn");
  if (row.kind === "turn") return [row];
  return [];
}

export const spanLength = (s: { start: number; end: number | null }, now: number) => Math.max(0, (s.end ?? now) - s.start);

/** Claude's working time over rows: the length of their turns. */
export function claudeTime(rows: readonly Row[], now: number): number {
  let total = 0;
  for (const r of rows) for (const t of turnsOf(r)) total += spanLength(t, now);
  return total;
}

/** The open wait of a row, if any. */
export function openWait(row: Row): Span | null {
  if (row.kind === "wait" && row.end === null) return row;
  if (row.kind === "request") return row.spans.find((s) => s.kind === "wait" && s.end === null) ?? null;
  return null;
}

/** The type toggles of the window and which rows each shows. */
export type ShowType = "work" | "outputs" | "comments" | "favorites";

export function typeOf(kind: RowKind): ShowType {
  switch (kind) {
    case "request":
    case "turn":
    case "wait":
    case "started":
      return "work";
    case "output":
      return "outputs";
    case "comment":
    case "deleted":
      return "comments";
    case "favorite":
      return "favorites";
  }
}
