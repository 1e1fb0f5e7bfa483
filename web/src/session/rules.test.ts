import { describe, expect, it } from "vitest";
import type { ConversationMessage, ConversationPage } from "../contract/records";
import { arrive, chipOf, copyText, intake, isImageName, replyState, replyText, splitBody } from "./rules";

const msg = (id: string, at: string, extra: Partial<ConversationMessage> = {}): ConversationMessage => ({
  id, at, role: "user", parts: [{ kind: "text", text: id }], ...extra,
});

/** `n` pages of two messages each, newest page first; page i (0 = newest)
 * holds prompt p{i} and reply r{i}, a minute apart, pages an hour apart. */
function pages(n: number, loaded = n): ConversationPage[] {
  const out: ConversationPage[] = [];
  for (let i = 0; i < loaded; i++) {
    const base = Date.parse("2026-06-20T12:00:00.000Z") - i * 3_600_000;
    out.push({
      earlier: i + 1 < n ? `cursor-${i}` : null,
      messages: [
        msg(`p${i}`, new Date(base).toISOString(), { promptId: `prompt-${i}` }),
        msg(`r${i}`, new Date(base + 60_000).toISOString(), { role: "assistant" }),
      ],
    });
  }
  return out;
}

describe("arrival in a conversation", () => {
  it.each([
    ["message on the newest page", { message: "r0", prompt: null, at: null }, 30, 1, false, "r0"],
    ["message 15 pages back, loading", { message: "p15", prompt: null, at: null }, 30, 10, true, null],
    ["message 15 pages back, loaded", { message: "p15", prompt: null, at: null }, 30, 16, false, "p15"],
    ["message 25 pages back stops at 20 and marks the oldest loaded", { message: "p25", prompt: null, at: null }, 30, 20, false, "p19"],
    ["unknown message in a short conversation", { message: "nope", prompt: null, at: null }, 3, 3, false, "p2"],
    ["prompt id", { message: null, prompt: "prompt-2", at: null }, 30, 3, false, "p2"],
    ["message id first, else prompt id", { message: "gone", prompt: "prompt-0", at: null }, 30, 1, false, "p0"],
    ["time within the loaded pages", { message: null, prompt: null, at: "2026-06-20T11:00:30.000Z" }, 30, 3, false, "p1"],
    ["time before the oldest loaded: more pages", { message: null, prompt: null, at: "2026-06-20T09:00:00.500Z" }, 30, 3, true, null],
    ["time less than 2 s after the oldest: more pages", { message: null, prompt: null, at: "2026-06-20T10:00:01.000Z" }, 30, 3, true, null],
    ["time 2 s after the oldest is enough", { message: null, prompt: null, at: "2026-06-20T10:00:02.000Z" }, 30, 3, false, "p2"],
    ["time before everything: the first message", { message: null, prompt: null, at: "2020-01-01T00:00:00.000Z" }, 2, 2, false, "p1"],
    ["no arrival", { message: null, prompt: null, at: null }, 30, 1, false, null],
  ])("%s", (_name, arrival, total, loaded, loadMore, target) => {
    const r = arrive(pages(total, loaded), arrival);
    expect(r.loadMore).toBe(loadMore);
    expect(r.target?.id ?? null).toBe(target);
  });
});

describe("the reply of a sent comment", () => {
  const tools = { kind: "tools" as const, calls: [{ name: "Read" }, { name: "Edit", description: "main.c" }] };
  const withText: ConversationMessage = msg("m", "2026-06-20T12:00:00.000Z", {
    role: "assistant", parts: [{ kind: "text", text: "first" }, tools, { kind: "text", text: "second" }],
  });
  const toolsOnly = msg("t", "2026-06-20T12:00:00.000Z", { role: "assistant", parts: [tools] });

  it.each([
    ["never sent", false, { latest: true, message: withText }, "running", "none", 0],
    ["no reply yet (404)", true, null, "running", "none", 0],
    ["answer without a message", true, { latest: false, message: null }, "idle", "none", 0],
    ["latest while running", true, { latest: true, message: withText }, "running", "working", 2],
    ["latest but the session stopped", true, { latest: true, message: withText }, "idle", "replied", 2],
    ["not latest while running", true, { latest: false, message: withText }, "running", "replied", 2],
    ["only tool calls", true, { latest: false, message: toolsOnly }, "waiting", "finished", 2],
  ] as const)("%s", (_n, sent, answer, status, kind, calls) => {
    const s = replyState(sent, answer, status);
    expect(s.kind).toBe(kind);
    if (s.kind !== "none") expect(s.toolCalls).toBe(calls);
  });

  it("takes the last recap, else the last text; copies text and recap parts", () => {
    expect(replyText(withText)).toBe("second");
    const recap = { ...withText, parts: [...withText.parts, { kind: "recap" as const, text: "summary" }, { kind: "text" as const, text: "after" }] };
    expect(replyText(recap)).toBe("summary");
    expect(copyText(recap)).toBe("first\n\nsecond\n\nsummary\n\nafter");
    expect(replyText(toolsOnly)).toBe("");
  });
});

describe("files of a comment", () => {
  const f = (name: string, size = 10) => ({ name, size });
  it("keeps the first that fit in 8 and says so", () => {
    const r = intake(0, Array.from({ length: 10 }, (_, i) => f(`img${i}.png`)));
    expect(r.take.map((x) => x.name)).toEqual(["img0.png", "img1.png", "img2.png", "img3.png", "img4.png", "img5.png", "img6.png", "img7.png"]);
    expect(r.errors).toEqual(["Up to 8 files can be added."]);
    expect(intake(7, [f("a"), f("b")]).take).toEqual([f("a")]);
    expect(intake(8, [f("a")]).take).toEqual([]);
  });

  it("refuses a file over 30 MB by name, keeping the others", () => {
    const r = intake(0, [f("big.mov", 31_457_281), f("edge.bin", 31_457_280)]);
    expect(r.take).toEqual([f("edge.bin", 31_457_280)]);
    expect(r.errors).toEqual(["big.mov is larger than 30 MB."]);
  });

  const long = "x".repeat(256);
  it.each([
    ["a name of 255 characters", "x".repeat(255), null],
    ["a name of 255 emoji", "😀".repeat(255), null],
    ["a name starting with a dot", ".env", null],
    ["a name with dots and more", "..a", null],
    ["a name of 256 characters", long, `${"x".repeat(40)}…${"x".repeat(15)} has a name longer than 255 characters.`],
    ["a name of 260 characters ending in .png", "x".repeat(256) + ".png", `${"x".repeat(40)}…${"x".repeat(11)}.png has a name longer than 255 characters.`],
    ["a name with a slash", "logs/run.txt", 'logs/run.txt has a name with "/" in it.'],
    ["a name of one dot", ".", ". has a name made only of dots."],
    ["a name of three dots", "...", "... has a name made only of dots."],
    ["no name", "", "A file without a name cannot be added."],
  ])("takes or refuses %s, by name", (_what, name, error) => {
    // Offered beside a good file, which is kept either way; a bad name is
    // refused before its size is looked at.
    const r = intake(0, [f(name, 31_457_281), f("ok.txt")]);
    if (error === null) {
      expect(r.take.map((x) => x.name)).toEqual(["ok.txt"]);
      expect(r.errors).toEqual([`${name} is larger than 30 MB.`]);
    } else {
      expect(r.take).toEqual([f("ok.txt")]);
      expect(r.errors).toEqual([error]);
    }
  });

  it.each([
    ["a.PNG", true], ["b.jpeg", true], ["c.svg", true], ["d.avif", true], ["e.png.txt", false], ["png", false], ["f.tiff", false],
  ])("thumbnail for %s: %s", (name, image) => expect(isImageName(name)).toBe(image));
});

describe("comment bodies", () => {
  it("shows bare link lines as chips and the rest as text", () => {
    expect(splitBody("https://github.com/org/repo/pull/4")).toEqual({ text: "", links: ["https://github.com/org/repo/pull/4"] });
    expect(splitBody("Look here\n  https://www.example.com/a?b=1  \nsee https://x.y inline")).toEqual({
      text: "Look here\nsee https://x.y inline",
      links: ["https://www.example.com/a?b=1"],
    });
    expect(chipOf("https://www.example.com/a?b=1")).toEqual({ host: "example.com", rest: "/a?b=1" });
    expect(chipOf("https://example.com/")).toEqual({ host: "example.com", rest: "" });
  });
});
