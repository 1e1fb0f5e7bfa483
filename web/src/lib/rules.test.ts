import { describe, expect, it } from "vitest";
import { ArtifactUrl } from "../contract/records";
import { parseRoute, parseQuery, href, windowNameOf } from "./address";
import { parseDrop, dragData } from "./drop";
import { keyHint } from "./keys";
import { commentBodyOk, fitChange, fitInsertion, fileNameOk, messageSearchable, nameOk, shownOk, filesOk } from "./limits";
import {
  CLAUDE_WEB_HOST, artifactId, claudeArtifactLink, claudeSessionLink, markdownLink, newSessionLink,
  safeHref, sessionLink, ticketKey, ticketUrl,
} from "./links";
import { cutBefore } from "./snippet";
import { compareTr, countNoun, matchesWords, searchWords } from "./text";
import { inTimeWindow, duration, type TimeWindow } from "./time";

const SID = "local_0123abcd-0000-4000-8000-00000000beef";

describe("Turkish search and sort", () => {
  it.each([
    ["ı", "Fix invoice", true],
    ["ı", "INVOICE", true],
    ["İstanbul", "istanbul trip", true],
    ["ISTANBUL", "ıstanbul", true],
    ["fix bug", "Bug: fix the parser", true],
    ["fix bug", "fix the parser", false],
    ["  ", "anything", true],
  ])("%j in %j -> %s", (query, haystack, expected) => {
    expect(matchesWords(searchWords(query), haystack)).toBe(expected);
  });

  it("sorts with the Turkish collation", () => {
    expect(["zeta", "çay", "cam", "ılık", "iğne"].sort(compareTr)).toEqual(["cam", "çay", "ılık", "iğne", "zeta"]);
  });

  it.each([[0, "0 sessions"], [1, "1 session"], [2, "2 sessions"]])("%i -> %s", (n, text) => {
    expect(countNoun(n, "session")).toBe(text);
  });
});

describe("client limits count code points", () => {
  const emoji = "😀";
  it.each([
    ["comment of 5,000 emoji", commentBodyOk(emoji.repeat(5000)), true],
    ["comment of 5,001 emoji", commentBodyOk(emoji.repeat(5001)), false],
    ["comment of blanks", commentBodyOk("   \n "), false],
    ["name of 100 emoji", nameOk(emoji.repeat(100)), true],
    ["name of 101 letters", nameOk("a".repeat(101)), false],
    ["name trimmed to empty", nameOk("  "), false],
    ["file name of 255 emoji", fileNameOk(emoji.repeat(255)), true],
    ["file name of 256", fileNameOk("a".repeat(256)), false],
    ["file name with slash", fileNameOk("a/b.png"), false],
    ["file name of dots", fileNameOk(".."), false],
    ["file name with a dot", fileNameOk(".env"), true],
    ["shown without slash", shownOk("sessions"), false],
    ["shown of 2,000", shownOk("/" + emoji.repeat(1999)), true],
    ["shown of 2,001", shownOk("/" + "a".repeat(2000)), false],
    ["nine files", filesOk(new Array(9).fill(1)), false],
    ["a file of 30 MiB", filesOk([31_457_280]), true],
    ["a file one byte over", filesOk([31_457_281]), false],
    ["search of two letters", messageSearchable(" ab "), false],
    ["search of three letters", messageSearchable("abc"), true],
  ])("%s", (_name, actual, expected) => {
    expect(actual).toBe(expected);
  });
});

describe("a comment field holds at most 5,000 code points, and never cuts what is written", () => {
  const emoji = "😀";
  const full = "A".repeat(4990) + "END-OF-NOTE".slice(0, 10);
  const a = (n: number) => "A".repeat(n);
  it.each([
    // name, value, selection, inserted, text, caret, cut
    ["an insertion that fits goes in whole", "fix it", [3, 3], "ed", "fixed it", 5, false],
    ["5,000 letters into an empty field stay", "", [0, 0], a(5000), a(5000), 5000, false],
    ["6,000 letters into an empty field are cut to 5,000", "", [0, 0], a(6000), a(5000), 5000, true],
    ["5,000 emoji stay whole", "", [0, 0], emoji.repeat(5000), emoji.repeat(5000), 10000, false],
    ["5,001 emoji are cut to 5,000, none halved", "", [0, 0], emoji.repeat(5001), emoji.repeat(5000), 10000, true],
    ["typing at the start of a full field inserts nothing and keeps the caret", full, [0, 0], "H", full, 0, true],
    ["typing in the middle of a full field keeps the tail", full, [2500, 2500], "xyz", full, 2500, true],
    ["a paste is cut to the room where it lands", a(4990), [10, 10], "0123456789abcdefghij", a(10) + "0123456789" + a(4980), 20, true],
    ["a paste over a selection counts the selection as room", a(5000), [0, 5], "12345678", "12345" + a(4995), 5, true],
    ["of two emoji into one place left, one goes in whole", a(4999), [0, 0], emoji + emoji, emoji + a(4999), 2, true],
    ["a field already over the limit takes nothing more", a(5001), [5001, 5001], "b", a(5001), 5001, true],
  ] as const)("%s", (_name, value, [start, end], inserted, text, caret, cut) => {
    expect(fitInsertion(value, start, end, inserted)).toEqual({ text, caret, cut });
  });

  it.each([
    // name, before, after, text, cut
    ["a change that fits is taken as it is", "abc", "abXc", "abXc", false],
    ["a letter typed at the start of a full field is refused", full, "H" + full, full, true],
    ["a text composed in the middle is cut where it lands", a(4998), a(1000) + "xyz" + a(3998), a(1000) + "xy" + a(3998), true],
    ["an emoji composed into a full field is refused whole", a(2000) + emoji + a(2999), a(2000) + emoji + emoji + a(2999), a(2000) + emoji + a(2999), true],
    ["an emoji composed after another in a full field leaves no half", a(4999) + emoji, a(4999) + emoji + emoji, a(4999) + emoji, true],
    ["a replacement larger than the room is cut, the rest kept", "ab" + a(4998), "xyz" + a(4998), "xy" + a(4998), true],
  ] as const)("%s", (_name, before, after, text, cut) => {
    const fitted = fitChange(before, after);
    expect(fitted.text).toBe(text);
    expect(fitted.cut).toBe(cut);
  });
});

describe("key hints name the keys of the system", () => {
  it.each([
    [["mod", "shift"], "K", true, "⇧⌘K"],
    [["mod", "shift"], "K", false, "Ctrl+Shift+K"],
    [["alt"], "↵", true, "⌥↵"],
    [["alt"], "↵", false, "Alt+↵"],
    [["shift", "mod"], "↵", true, "⇧⌘↵"],
    [["mod"], "B", false, "Ctrl+B"],
    [["ctrl"], "", true, "⌃"],
    [["ctrl"], "", false, "Ctrl"],
    [["shift"], "", false, "Shift"],
  ] as const)("%j %s on a Mac %s -> %s", (mods, key, apple, expected) => {
    expect(keyHint(mods, key, apple)).toBe(expected);
  });
});

describe("links", () => {
  it.each([
    [sessionLink(SID), `http://127.0.0.1:4317/open/${SID}`],
    [claudeSessionLink(SID), `claude://claude.ai/epitaxy/${SID}`],
    [claudeArtifactLink("https://claude.ai/code/artifact/ab_C-1"), "claude://claude.ai/artifact/ab_C-1"],
    [artifactId("https://claude.ai/artifact/xyz"), "xyz"],
    [newSessionLink(null), "claude://code/new"],
    [newSessionLink("/home/a b/ç"), "claude://code/new?folder=%2Fhome%2Fa%20b%2F%C3%A7"],
    [ticketUrl("https://t.example/browse/{key}?k={key}", "AB-1"), "https://t.example/browse/AB-1?k=AB-1"],
    [markdownLink("a [b] \\c", "https://x"), "[a \\[b\\] \\\\c](https://x)"],
  ])("%s", (actual, expected) => {
    expect(actual).toBe(expected);
  });

  it.each([
    ["Fix ABC-123 and DEF-4", "ABC-123"],
    ["fix abc-123", null],
    ["A-1 is too short", null],
    ["XABC-12Y", null],
    ["(PROJ2-77)", "PROJ2-77"],
  ])("ticket key of %j", (title, key) => {
    expect(ticketKey(title)).toBe(key);
  });

  it.each([
    ["https://a.example/x", true],
    ["mailto:a@b.c", true],
    ["claude://claude.ai/epitaxy/x", true],
    ["javascript:alert(1)", false],
    [" JavaScript:alert(1)", false],
    ["data:text/html,x", false],
    ["file:///etc/passwd", false],
    ["/relative", false],
  ])("rendered link %j allowed: %s", (link, ok) => {
    expect(safeHref(link) !== null).toBe(ok);
  });

  it("uses the host the server's artifact pattern accepts", () => {
    expect(ArtifactUrl.safeParse(`https://${CLAUDE_WEB_HOST}/artifact/x1`).success).toBe(true);
  });
});

describe("drag and drop", () => {
  it("carries the link, an escaped anchor and the Markdown link", () => {
    expect(dragData('a <b> & "c"', sessionLink(SID))).toEqual({
      "text/uri-list": sessionLink(SID),
      "text/html": `<a href="${sessionLink(SID)}">a &lt;b&gt; &amp; &quot;c&quot;</a>`,
      "text/plain": `[a <b> & "c"](${sessionLink(SID)})`,
    });
  });

  it.each([
    ["session and artifact lines", `# comment\n\n  ${sessionLink(SID)}  \r\nhttps://claude.ai/artifact/q_1\n`, "",
      [{ kind: "session", id: SID }, { kind: "artifact", url: "https://claude.ai/artifact/q_1" }]],
    ["percent-encoded id", sessionLink(SID).replace("local_", "local%5F"), "", [{ kind: "session", id: SID }]],
    ["plain text when no uri list", "", sessionLink(SID), [{ kind: "session", id: SID }]],
    ["other links and bad ids", "https://example.com\nhttp://127.0.0.1:4317/open/local_x\nhttp://127.0.0.1:4317/open/%E0", "", []],
    ["another host's artifact", "https://evil.example/artifact/x", "", []],
  ])("%s", (_name, uriList, plain, expected) => {
    expect(parseDrop(uriList, plain)).toEqual(expected);
  });
});

describe("snippet cut", () => {
  it.each([
    ["short text stays whole", "see the", "see the"],
    ["exactly 28 stays whole", "a".repeat(28), "a".repeat(28)],
    ["no blank: last 28 with an ellipsis", "x".repeat(40), "…" + "x".repeat(28)],
    ["blank early in the tail: cut after it", "0123456789 abcdefghijklmnopqrstuvwxyz", "…abcdefghijklmnopqrstuvwxyz"],
    ["blank at the 20th character: kept whole", "y".repeat(10) + "a".repeat(19) + " " + "b".repeat(8), "…" + "a".repeat(19) + " " + "b".repeat(8)],
    ["blank at the 19th character: cut", "y".repeat(10) + "a".repeat(18) + " " + "b".repeat(9), "…" + "b".repeat(9)],
  ])("%s", (_name, before, expected) => {
    expect(cutBefore(before)).toBe(expected);
  });
});

describe("addresses", () => {
  it.each([
    ["/", { kind: "main" }],
    [`/sessions/${SID}`, { kind: "session", id: SID }],
    ["/sessions/local_nope", { kind: "unknown" }],
    ["/artifacts/ab_C-9", { kind: "artifact", id: "ab_C-9" }],
    ["/artifacts/a.b", { kind: "unknown" }],
    ["/boards/0f0e0d0c-0000-4000-8000-000000000001", { kind: "board", id: "0f0e0d0c-0000-4000-8000-000000000001" }],
    ["/boards", { kind: "boards" }],
    ["/comments", { kind: "comments" }],
    ["/events", { kind: "events" }],
    ["/events/", { kind: "unknown" }],
    ["/nope", { kind: "unknown" }],
  ])("%s", (path, route) => {
    expect(parseRoute(path)).toEqual(route);
  });

  const scope = "00000000-0000-4000-8000-000000000001/00000000-0000-4000-8000-000000000002";
  it.each([
    ["", { kind: "main" }, { scope: null, tab: "sessions", message: null, prompt: null, at: null }],
    [`?scope=${encodeURIComponent(scope)}&tab=running`, { kind: "main" }, { scope, tab: "running", message: null, prompt: null, at: null }],
    ["?scope=bad&tab=weird", { kind: "artifact", id: "x" }, { scope: null, tab: "artifacts", message: null, prompt: null, at: null }],
    [`?message=${"m".repeat(100)}&prompt=&at=2026-01-02T03:04:05Z`, { kind: "main" },
      { scope: null, tab: "sessions", message: "m".repeat(100), prompt: null, at: "2026-01-02T03:04:05Z" }],
    [`?message=${"m".repeat(101)}&at=yesterday`, { kind: "main" }, { scope: null, tab: "sessions", message: null, prompt: null, at: null }],
  ] as const)("query %s", (search, route, expected) => {
    expect(parseQuery(search, route)).toEqual(expected);
  });

  it("keeps the scope in built addresses", () => {
    expect(href("/comments", scope)).toBe(`/comments?scope=${encodeURIComponent(scope)}`);
    expect(href("/", null, { tab: "artifacts" })).toBe("/?tab=artifacts");
  });

  it.each([
    [{ kind: "comments" }, "quillow-comments"],
    [{ kind: "events" }, "quillow-events"],
    [{ kind: "boards" }, "quillow-boards"],
    [{ kind: "board", id: "x" }, "quillow"],
    [{ kind: "unknown" }, "quillow"],
  ] as const)("window name of %j", (route, name) => {
    expect(windowNameOf(route)).toBe(name);
  });
});

describe("time", () => {
  const now = Date.parse("2026-06-30T12:00:00Z");
  const ago = (ms: number) => new Date(now - ms).toISOString();
  const H = 3_600_000;
  it.each([
    ["hour", ago(H), true],
    ["hour", ago(H + 1), false],
    ["day", ago(24 * H), true],
    ["week", ago(7 * 24 * H + 1), false],
    ["month", ago(30 * 24 * H), true],
    ["older", ago(30 * 24 * H), false],
    ["older", ago(30 * 24 * H + 1), true],
    ["all", ago(1000 * 24 * H), true],
  ] as [TimeWindow, string, boolean][])("%s window holds %s: %s", (w, at, ok) => {
    expect(inTimeWindow(w, at, now)).toBe(ok);
  });
  it.each([[59_999, "<1 min"], [60_000, "1 min"], [59 * 60_000, "59 min"], [125 * 60_000, "2 h 5 min"]])("duration %i", (ms, text) => {
    expect(duration(ms)).toBe(text);
  });
});
