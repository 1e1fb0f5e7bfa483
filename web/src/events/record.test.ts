import { describe, expect, it } from "vitest";
import type { ActivityEntry, Comment } from "../contract/records";
import { artifact, payload, session, sid } from "../testing/payload";
import { awaySummary, daySummary, dayTitle, requestDetail, rowRight, rowText, spanLines } from "./format";
import { awayEntries, cardsOf, marksOf, place, shownRows, DEFAULT_TYPES, timelineScale } from "./model";
import { coversDay, deriveRows, type RequestRow, type Row } from "./record";

// Local times of one day, so the "HH:mm" texts read as written.
const DAY = new Date(2026, 5, 15).getTime();
const at = (hm: string, day = DAY) => {
  const [h, m] = hm.split(":").map(Number);
  return new Date(day + (h! * 60 + m!) * 60_000).toISOString().replace(".000Z", "Z");
};
const t = (hm: string) => Date.parse(at(hm));

let n = 0;
const uuid = () => `00000000-0000-4000-8000-${String(++n).padStart(12, "0")}`;
const S1 = sid(1);

const req = (hm: string, text: string | null, sessionId = S1, promptId: string | null = null): ActivityEntry =>
  ({ kind: "request.started", at: at(hm), id: uuid(), promptId, sessionId, text });
const st = (hm: string, status: "running" | "waiting" | "idle", sessionId = S1): ActivityEntry =>
  ({ kind: "session.status", at: at(hm), id: uuid(), sessionId, status });

function rowsOf(activity: ActivityEntry[], over: Parameters<typeof session>[1] = {}, extra: Partial<Parameters<typeof payload>[0]> = {}) {
  const p = payload({ sessions: [session(1, { lastActivityAt: at("18:00"), createdAt: null, ...over })], activity, ...extra });
  return deriveRows(p, t("20:00"));
}
const requests = (rows: Row[]) => rows.filter((r): r is RequestRow => r.kind === "request");

describe("the work of a session", () => {
  it("opens and closes requests, turns and waits in time order", () => {
    const rows = rowsOf([
      st("10:20", "idle"),
      req("10:00", "Refactor the parser"),
      st("10:01", "running"),
      st("10:05", "waiting"),
      st("10:08", "running"),
      req("10:30", "Now write the tests please"),
      st("10:31", "running"),
    ]);
    const [second, first] = requests(rows);
    expect(first!.spans.map((s) => [s.kind, s.start, s.end])).toEqual([
      ["turn", t("10:01"), t("10:05")],
      ["wait", t("10:05"), t("10:08")],
      ["turn", t("10:08"), t("10:20")],
    ]);
    expect(first!.end).toBe(t("10:20"));
    // Idle at 18:00: what is open closes at the last activity.
    expect(second!.end).toBe(t("18:00"));
    expect(second!.spans.map((s) => [s.kind, s.start, s.end])).toEqual([["turn", t("10:31"), t("18:00")]]);
  });

  it("a new request closes the open one", () => {
    const [second, first] = requests(rowsOf([req("09:00", "First long request"), st("09:01", "running"), req("09:30", "Second long request")]));
    expect(first!.end).toBe(t("09:30"));
    expect(first!.spans[0]!.end).toBe(t("09:30"));
    expect(second!.start).toBe(t("09:30"));
  });

  it("status changes outside a request make loose turns and waits", () => {
    const rows = rowsOf([st("08:00", "running"), st("08:10", "waiting"), st("08:15", "idle")]);
    expect(rows.map((r) => [r.kind, r.start, r.end])).toEqual([
      ["wait", t("08:10"), t("08:15")],
      ["turn", t("08:00"), t("08:10")],
    ]);
  });

  it.each([
    ["running", { turn: null, wait: t("18:00"), request: null }],
    ["waiting", { turn: t("18:00"), wait: null, request: null }],
    ["idle", { turn: t("18:00"), wait: t("18:00"), request: t("18:00") }],
    ["unknown", { turn: t("18:00"), wait: t("18:00"), request: t("18:00") }],
  ] as const)("at the end, with the session %s, only its live state stays open", (status, ends) => {
    const open = rowsOf([req("11:00", "A long running request"), st("11:01", "waiting"), st("11:02", "running")], { status });
    const r = requests(open)[0]!;
    expect(r.end).toBe(ends.request);
    expect(r.spans.at(-1)!.end).toBe(ends.turn);
    const waiting = rowsOf([req("11:00", "A long running request"), st("11:01", "running"), st("11:02", "waiting")], { status });
    expect(requests(waiting)[0]!.spans.at(-1)!.end).toBe(ends.wait);
  });

  it("never closes before the start when the last activity is older", () => {
    const r = requests(rowsOf([req("19:00", "Late request text")], { status: "idle", lastActivityAt: at("10:00") }))[0]!;
    expect(r.end).toBe(t("19:00"));
  });

  it("folds short requests into the one before, keeping their turns", () => {
    const rows = rowsOf([
      req("10:00", "Make the build faster"),
      st("10:01", "running"),
      st("10:10", "idle"),
      req("10:12", "  ok  "),
      st("10:12", "running"),
      st("10:14", "idle"),
      req("10:20", "twelve chars"),
      req("10:30", "thirteen char"),
    ]);
    const list = requests(rows);
    expect(list.map((r) => r.text)).toEqual(["thirteen char", "Make the build faster"]);
    expect(list[1]!.folded).toEqual(["ok", "twelve chars"]);
    expect(list[1]!.spans).toHaveLength(2);
    expect(list[1]!.end).toBe(t("10:30"));
    expect(requestDetail(list[1]!, t("20:00"))).toBe("2 turns · 11 min of 30 min · + “ok” · + “twelve chars”");
  });

  it("a first short request, or one without text, is not folded", () => {
    const list = requests(rowsOf([req("10:00", "ok"), req("10:05", null), req("10:06", "")]));
    expect(list.map((r) => r.text)).toEqual(["", null, "ok"]);
  });
});

describe("rows", () => {
  const comment = (id: string, hm: string, over: Partial<Comment> = {}): Comment => ({
    id, body: "Looks wrong", createdAt: at(hm), target: { kind: "session", id: S1 }, ...over,
  });

  it("attaches outputs to the request of their session, others get rows", () => {
    const rows = rowsOf([req("10:00", "Draw the chart please"), st("10:01", "running"), st("10:30", "idle")], {}, {
      artifacts: [
        artifact("chart", [
          { at: at("10:20"), sessionId: S1, version: 2 },
          { at: at("11:00"), sessionId: S1, version: 3 },
          { at: at("10:25"), sessionId: null, version: null },
        ]),
      ],
    });
    const r = requests(rows)[0]!;
    expect(r.outputs.map((o) => o.version)).toEqual([2]);
    expect(requestDetail(r, t("20:00"))).toBe("1 turn · 29 min of 30 min · published chart v2");
    const outputs = rows.filter((x) => x.kind === "output");
    expect(outputs.map((o) => [o.owner.kind, rowText(o)])).toEqual([
      ["session", "Published chart v3"],
      ["artifact", "Published chart"],
    ]);
  });

  it("has one row per start, comment, edit, deleted comment and favorite, newest first", () => {
    const rows = rowsOf(
      [
        { kind: "favorite.changed", at: at("12:00"), favorite: true, id: uuid(), sessionId: S1 },
        { kind: "comment.deleted", at: at("13:00"), body: "gone", id: uuid(), target: { kind: "artifact", url: "https://claude.ai/artifact/x" } },
      ],
      { createdAt: at("09:00") },
      { comments: [comment("00000000-0000-4000-8000-0000000000c1", "11:00", { editedAt: at("11:30") })] },
    );
    expect(rows.map(rowText)).toEqual([
      "Comment deleted: “gone”",
      "Added to favorites",
      "You commented: “Looks wrong”",
      "You commented: “Looks wrong”",
      "Session started",
    ]);
  });

  it.each([
    // kind of row, seenAt, unseen
    ["closed request ended after seen", at("10:00"), true],
    ["closed request ended before seen", at("12:00"), false],
    ["never seen", null, true],
  ] as const)("unseen: %s", (_name, seenAt, unseen) => {
    const rows = rowsOf([req("10:00", "A request long enough"), st("10:30", "idle")], { seenAt, lastActivityAt: at("10:30") });
    expect(requests(rows)[0]!.unseen).toBe(unseen);
  });

  it("open rows, waits and favorites are never unseen", () => {
    const rows = rowsOf(
      [req("10:00", "A request long enough"), st("10:01", "waiting"), st("09:00", "waiting"), st("09:10", "idle"),
        { kind: "favorite.changed", at: at("09:30"), favorite: false, id: uuid(), sessionId: S1 }],
      { status: "waiting", seenAt: null },
    );
    expect(rows.filter((r) => r.unseen)).toEqual([]);
  });

  it.each([
    ["inside", "10:00", "11:00", true],
    ["ending at the day's start", "2026-06-14T23:00", "00:00", true],
    ["ended before", "2026-06-14T22:00", "2026-06-14T23:00", false],
    ["starting at the day's end", "2026-06-16T00:00", "2026-06-16T01:00", false],
  ])("day coverage: %s", (_n, from, to, covered) => {
    const ms = (s: string) => (s.includes("T") ? new Date(s).getTime() : t(s));
    expect(coversDay({ start: ms(from), end: ms(to) }, DAY, DAY + 86_400_000, t("20:00"))).toBe(covered);
  });

  it("an open row covers every day up to now", () => {
    expect(coversDay({ start: DAY - 3 * 86_400_000, end: null }, DAY, DAY + 86_400_000, t("20:00"))).toBe(true);
  });
});

describe("texts", () => {
  it.each([
    [[req("10:00", null), st("10:01", "running"), st("10:05", "idle")], "Request 10:00–10:05", "5 min"],
    [[req("09:05", null), st("09:06", "running"), st("09:07", "idle")], "Request 09:05–09:07", "2 min"],
    [[req("10:00", "Please keep going"), st("10:01", "waiting")], "“Please keep going”", "waiting · 9 h 59 min"],
    [[st("10:00", "running")], "Running now", "10 h 0 min"],
    [[st("10:00", "running"), st("10:00", "idle")], "Turn 10:00–10:00", "<1 min"],
    [[st("10:00", "waiting")], "Waiting for you", "10 h 0 min so far"],
  ] as const)("row %#", (activity, text, right) => {
    const status = activity.at(-1)!.kind === "session.status" ? (activity.at(-1) as { status: "running" }).status : "running";
    const rows = rowsOf([...activity], { status, lastActivityAt: at("10:05") });
    expect(rowText(rows[0]!)).toBe(text);
    expect(rowRight(rows[0]!, t("20:00"))).toBe(right);
  });

  it("expands a request into its turns and waits", () => {
    const r = requests(rowsOf([req("10:00", "Long text request"), st("10:01", "running"), st("10:05", "waiting")], { status: "waiting" }))[0]!;
    expect(spanLines(r, t("11:05"))).toEqual([
      { label: "Turn", times: "10:01–10:05", length: "4 min" },
      { label: "Waited on you", times: "10:05–now", length: "1 h 0 min" },
    ]);
    expect(requestDetail(r, t("11:05"))).toBe("1 turn · 4 min of 1 h 5 min · waited on you 1×");
  });

  it("summarises a day and the unseen rows of a session", () => {
    const rows = rowsOf(
      [req("10:00", "Long text request"), st("10:01", "running"), st("10:31", "idle"), st("12:00", "running"), st("12:10", "idle")],
      { status: "idle", lastActivityAt: at("12:10") },
      { artifacts: [artifact("doc", [{ at: at("10:10"), sessionId: S1, version: 1 }])], comments: [
        { id: "00000000-0000-4000-8000-0000000000c2", body: "x", createdAt: at("13:00"), target: { kind: "session", id: S1 } },
      ] },
    );
    expect(daySummary(rows, t("20:00"))).toBe("1 request · 2 turns · 40 min of Claude time");
    expect(awaySummary(rows, t("20:00"))).toBe("1 request · 2 turns · 1 output · 1 comment · 40 min of Claude time");
    expect(awaySummary([], t("20:00"))).toBe("");
  });

  it.each([
    [DAY, "Today", "Monday, 15 Jun"],
    [DAY - 86_400_000, "Yesterday", "Sunday, 14 Jun"],
    [DAY - 2 * 86_400_000, "Saturday", "13 Jun 2026"],
  ])("day title %#", (day, name, date) => {
    expect(dayTitle(day, t("20:00"))).toEqual({ name, date });
  });
});

describe("since you were away", () => {
  it("lists waiting, then running, then finished sessions by newest", () => {
    const p = payload({
      sessions: [
        session(1, { status: "idle", seenAt: null, lastActivityAt: at("10:10") }),
        session(2, { status: "running", seenAt: at("19:59"), lastActivityAt: at("19:59") }),
        session(3, { status: "waiting", lastActivityAt: at("15:00") }),
        session(4, { status: "idle", seenAt: null, lastActivityAt: at("14:00") }),
        session(5, { status: "idle", seenAt: at("19:00"), lastActivityAt: at("11:00") }),
      ],
      activity: [
        req("10:00", "Old finished work", sid(1)), st("10:10", "idle", sid(1)),
        req("19:00", "Running request text", sid(2)), st("19:01", "running", sid(2)),
        req("14:50", "Asks for a decision", sid(3)), st("14:55", "waiting", sid(3)),
        st("13:00", "running", sid(4)), st("14:00", "idle", sid(4)),
        req("11:00", "Seen already request", sid(5)), st("11:00", "idle", sid(5)),
      ],
    });
    const now = t("20:00");
    const entries = awayEntries(p, deriveRows(p, now), { owners: null, item: null }, now);
    expect(entries.map((e) => [e.kind, e.session.id])).toEqual([
      ["waiting", sid(3)],
      ["running", sid(2)],
      ["finished", sid(4)],
      ["finished", sid(1)],
    ]);
    expect(entries[0]).toMatchObject({ since: t("14:55") });
    expect(entries[1]).toMatchObject({ since: t("19:01"), text: "Running request text" });
    expect(entries[3]).toMatchObject({ first: t("10:00"), last: t("10:10") });
    const only2 = awayEntries(p, deriveRows(p, now), { owners: null, item: `s:${sid(2)}` }, now);
    expect(only2.map((e) => e.kind)).toEqual(["running"]);
  });
});

describe("the day's cards and timeline", () => {
  it("cards show waiting, now or their last time, newest first", () => {
    const p = payload({
      sessions: [session(1, { status: "waiting" }), session(2, { status: "running" }), session(3, { status: "idle", lastActivityAt: at("09:30") })],
      activity: [st("10:00", "waiting", sid(1)), req("09:00", "Running request text", sid(2)), st("09:00", "running", sid(3))],
    });
    const rows = deriveRows(p, t("20:00"));
    const cards = cardsOf(shownRows(rows, { types: DEFAULT_TYPES, owners: null, item: null }, DAY, DAY + 86_400_000, t("20:00")), t("20:00"));
    expect(cards.map((c) => [c.key, c.state])).toEqual([
      [`s:${sid(1)}`, "waiting"],
      [`s:${sid(2)}`, "now"],
      [`s:${sid(3)}`, "last"],
    ]);
  });

  it.each([
    // rows (from, to), now, scale start, end, labels
    ["a short morning widens to four hours", [["09:10", "09:40"]], null, "09:00", "13:00", 5],
    ["a long day keeps at most eight labels", [["01:10", "22:40"]], null, "01:00", "23:00", 8],
    ["now widens the scale", [["09:10", "09:40"]], "17:30", "09:00", "18:00", 5],
    ["late in the day it widens backwards", [["22:10", "22:40"]], "23:30", "20:00", "00:00", 5],
  ] as const)("timeline scale: %s", (_n, spans, now, from, to, labels) => {
    const rows = spans.map(([a, b], i) => ({ kind: "turn", id: `r${i}`, owner: { kind: "session", id: S1 }, start: t(a), end: t(b), unseen: false }) as Row);
    const end = to === "00:00" ? DAY + 86_400_000 : t(to);
    // A past day when `now` is null.
    const scale = timelineScale(rows, DAY, DAY + 86_400_000, now === null ? DAY + 2 * 86_400_000 : t(now));
    expect([scale.start, scale.end, scale.labels.length]).toEqual([t(from), end, labels]);
    expect(scale.labels[0]).toBe(t(from));
  });

  it("places marks by their times and tooltips them like their rows", () => {
    const scale = { start: t("08:00"), end: t("12:00"), labels: [] };
    expect(place(scale, t("09:00"), t("10:00"))).toEqual({ left: 25, width: 25 });
    expect(place(scale, t("07:00"), t("13:00"))).toEqual({ left: 0, width: 100 });
    const rows = rowsOf([req("10:00", "Long text request"), st("10:01", "running"), st("10:05", "waiting"), st("10:20", "idle"), st("11:00", "waiting")],
      { status: "waiting" }, { comments: [{ id: "00000000-0000-4000-8000-0000000000c3", body: "hm", createdAt: at("10:30"), target: { kind: "session", id: S1 } }] });
    expect(marksOf(rows, t("12:00")).map((m) => m.tip)).toEqual([
      "Waiting for you since 11:00",
      "Comment: “hm” · 10:30",
      "Turn 10:01–10:05 · 4 min",
      "Waited on you 10:05–10:20 · 15 min",
    ]);
  });
});
