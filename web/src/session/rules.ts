// Rules of the session pane that need no page: where a conversation opens,
// what a sent comment's reply shows, and which files a comment takes.
import type { ConversationMessage, ConversationPage, SessionMessageReply, SessionStatus } from "../contract/records";
import { FILE_BYTES_MAX, FILE_NAME_MAX, FILES_MAX, fileNameFault, type FileNameFault } from "../lib/limits";

const ARRIVAL_PAGES_MAX = 20;
const ARRIVAL_TOLERANCE_MS = 2000;

export interface Arrival {
  message: string | null;
  prompt: string | null;
  at: string | null;
}

/** Loaded messages oldest to newest: the pages (newest first) reversed. */
export function messagesOf(pages: readonly ConversationPage[]): ConversationMessage[] {
  const out: ConversationMessage[] = [];
  for (let i = pages.length - 1; i >= 0; i--) out.push(...pages[i]!.messages);
  return out;
}

/** Where an arrival stands: whether more pages are needed, and the message
 * to mark once no more will be loaded. The target is the message with the
 * id, else the one with the prompt id, else the last at or before the time
 * (the first message when none is). */
export function arrive(
  pages: readonly ConversationPage[],
  arrival: Arrival,
): { loadMore: boolean; target: ConversationMessage | null } {
  const messages = messagesOf(pages);
  const canLoad = pages.length > 0 && pages[pages.length - 1]!.earlier !== null && pages.length < ARRIVAL_PAGES_MAX;
  const byId = arrival.message !== null ? messages.find((m) => m.id === arrival.message) : undefined;
  if (byId) return { loadMore: false, target: byId };
  const byPrompt = arrival.prompt !== null ? messages.find((m) => m.promptId === arrival.prompt) : undefined;
  if (byPrompt) return { loadMore: false, target: byPrompt };
  if (arrival.at !== null) {
    const at = Date.parse(arrival.at);
    const oldest = messages[0];
    const reached = oldest !== undefined && at - Date.parse(oldest.at) >= ARRIVAL_TOLERANCE_MS;
    if (!reached && canLoad) return { loadMore: true, target: null };
    let target = messages[0] ?? null;
    for (const m of messages) if (Date.parse(m.at) <= at) target = m;
    return { loadMore: false, target };
  }
  if (arrival.message === null && arrival.prompt === null) return { loadMore: false, target: null };
  if (canLoad) return { loadMore: true, target: null };
  // Not found within the pages allowed: the nearest loaded message, the oldest.
  return { loadMore: false, target: messages[0] ?? null };
}

type ReplyState =
  | { kind: "none" }
  | { kind: "working"; toolCalls: number }
  | { kind: "replied" | "finished"; message: ConversationMessage; toolCalls: number };

function toolCallsOf(message: ConversationMessage): number {
  return message.parts.reduce((n, p) => n + (p.kind === "tools" ? p.calls.length : 0), 0);
}

/** The state of a sent comment's reply; `answer` is null for "no reply"
 * (a 404) and undefined before any answer came. */
export function replyState(sent: boolean, answer: SessionMessageReply | null | undefined, status: SessionStatus | undefined): ReplyState {
  if (!sent || !answer || answer.message === null) return { kind: "none" };
  const message = answer.message;
  const toolCalls = toolCallsOf(message);
  if (answer.latest && status === "running") return { kind: "working", toolCalls };
  const hasText = message.parts.some((p) => p.kind === "text" || p.kind === "recap");
  return { kind: hasText ? "replied" : "finished", message, toolCalls };
}

/** The text of a reply: its last recap part, else its last text part. */
export function replyText(message: ConversationMessage): string {
  const last = (kind: "recap" | "text") => [...message.parts].reverse().find((p) => p.kind === kind) as { text: string } | undefined;
  return (last("recap") ?? last("text"))?.text ?? "";
}

/** The text a reply's "Copy" takes: its text and recap parts. */
export function copyText(message: ConversationMessage): string {
  return message.parts.flatMap((p) => (p.kind === "text" || p.kind === "recap" ? [p.text] : [])).join("\n\n");
}

const NAME_SHOWN_MAX = 60;

/** A file's name as a message shows it: a name too long to read in one is
 * cut in the middle, keeping its start and its extension. */
function nameInMessage(name: string): string {
  const points = [...name];
  return points.length <= NAME_SHOWN_MAX ? name : `${points.slice(0, 40).join("")}…${points.slice(-15).join("")}`;
}

export const INTAKE_TEXTS = {
  tooLarge: (name: string) => `${name} is larger than ${Math.round(FILE_BYTES_MAX / 1_048_576)} MB.`,
  nameTooLong: (name: string) => `${nameInMessage(name)} has a name longer than ${FILE_NAME_MAX} characters.`,
  nameWithSlash: (name: string) => `${nameInMessage(name)} has a name with "/" in it.`,
  nameOfDots: (name: string) => (name === "" ? "A file without a name cannot be added." : `${name} has a name made only of dots.`),
  tooMany: `Up to ${FILES_MAX} files can be added.`,
  unreadable: (name: string) => `${name} could not be read.`,
} as const;

const NAME_FAULT_TEXTS: Record<FileNameFault, (name: string) => string> = {
  long: INTAKE_TEXTS.nameTooLong,
  slash: INTAKE_TEXTS.nameWithSlash,
  dots: INTAKE_TEXTS.nameOfDots,
};

/** Which of the offered files a comment takes, given how many it holds:
 * files whose name the server would refuse, or over the size limit, are
 * refused by name, and only as many as fit in 8 are kept, the first ones. */
export function intake<F extends { name: string; size: number }>(held: number, offered: readonly F[]): { take: F[]; errors: string[] } {
  const errors: string[] = [];
  const fitting = offered.filter((f) => {
    const fault = fileNameFault(f.name);
    if (fault !== null) errors.push(NAME_FAULT_TEXTS[fault](f.name));
    else if (f.size > FILE_BYTES_MAX) errors.push(INTAKE_TEXTS.tooLarge(f.name));
    else return true;
    return false;
  });
  const room = Math.max(FILES_MAX - held, 0);
  if (fitting.length > room) errors.push(INTAKE_TEXTS.tooMany);
  return { take: fitting.slice(0, room), errors };
}

const IMAGE_NAME = /\.(png|jpg|jpeg|gif|webp|avif|bmp|svg)$/iu;
export const isImageName = (name: string) => IMAGE_NAME.test(name);

/** A comment body split into its text lines and its bare link lines. */
export function splitBody(body: string): { text: string; links: string[] } {
  const text: string[] = [];
  const links: string[] = [];
  for (const line of body.split("\n")) {
    if (/^https?:\/\/\S+$/u.test(line.trim())) links.push(line.trim());
    else text.push(line);
  }
  return { text: text.join("\n").trim(), links };
}

/** A link chip: the host without "www." and the rest of the URL. */
export function chipOf(url: string): { host: string; rest: string } {
  try {
    const u = new URL(url);
    const rest = (u.pathname === "/" ? "" : u.pathname) + u.search + u.hash;
    return { host: u.host.replace(/^www\./u, ""), rest };
  } catch {
    return { host: url, rest: "" };
  }
}
