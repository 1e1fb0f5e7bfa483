// Starts the real velquin-server on an ephemeral port over fixture folders,
// and Debian's chromium through playwright-core.
import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before } from "node:test";
import { chromium, type Browser, type BrowserContext } from "playwright-core";

const repo = resolve(dirname(fileURLToPath(import.meta.url)), "..", "..", "..", "..");

function binary(env: string, fallback: string): string {
  return resolve(repo, process.env[env] ?? fallback);
}

export const SERVER_BIN = binary("VELQUIN_SERVER_BIN", "build/dev/server/velquin-server");
export const FIXTURE_BIN = binary("VELQUIN_DESKTOP_FIXTURE_BIN", "build/dev/tools/desktop-fixture/desktop-fixture");

// The desktop fixture's ids (tools/desktop-fixture).
export const FIX = {
  account: "a1a1a1a1-0000-4000-8000-000000000001",
  org1: "0f0f0f0f-0000-4000-8000-000000000001",
  parser: "local_11111111-1111-4111-8111-111111111111",
  scratch: "local_22222222-2222-4222-8222-222222222222",
  untitled: "local_33333333-3333-4333-8333-333333333333",
  web: "local_44444444-4444-4444-8444-444444444444",
  parserCli: "c1c1c1c1-0000-4000-8000-000000000001",
  /** The CLI session of the parser session's assistant turns (the fixture's kParserAssistantCli). */
  parserAssistantCli: "c1c1c1c1-0000-4000-8000-000000000002",
};

export interface Server {
  url: string;
  folders: { root: string; claude: string; projects: string; data: string; claudeCode: string };
  /** Stops the server and removes its folders. */
  stop(): Promise<void>;
  /** Stops the server and keeps its folders, as a crash or a quit would. */
  halt(): Promise<void>;
  /** Starts the server again over the same folders on the same port. */
  resume(): Promise<void>;
}

interface ServerOptions {
  /** Once the server serves, every file write of it fails, as when its data
   * folder has become read-only: its file size limit is set to 0, which
   * binds root too (tests run as root, for whom permissions are no bar).
   * What it reads while it starts (Claude Desktop's Local Storage, through
   * a copy) it has read by then. */
  writesFail?: boolean;
}

/** One Claude Code transcript line. */
function line(o: object): string {
  return JSON.stringify(o) + "\n";
}

/** A short transcript of the fixture's parser session, for message search. */
export function parserTranscript(): string {
  const base = { sessionId: FIX.parserCli, cwd: "/home/u/other", version: "2.0.0", isSidechain: false, userType: "external" };
  return (
    line({ ...base, type: "user", uuid: "u-1", parentUuid: null, timestamp: "2025-12-06T05:40:00.000Z",
      promptId: "p-1", origin: { kind: "human" }, message: { role: "user", content: "Please rewrite the tokenizer loop so it never backtracks" } }) +
    line({ ...base, type: "assistant", uuid: "a-1", parentUuid: "u-1", timestamp: "2025-12-06T05:41:00.000Z",
      message: { id: "msg_a1", type: "message", role: "assistant", model: "x",
        content: [{ type: "text", text: "I rewrote the tokenizer loop; it reads each byte once." }] } })
  );
}

/** A transcript of `prompts` turns a minute apart from `start`: prompt i
 * ("u-i", `o.prompt(i)`) and, 20 s later, the one text reply i ("a-i", with
 * the message id `o.messageId(i)` and the text `o.reply(i)`). */
export function repliedTranscript(cli: string, prompts: number, o: { cwd: string; start: string; prompt: (i: number) => string; messageId: (i: number) => string; reply: (i: number) => string }): string {
  const base = { sessionId: cli, cwd: o.cwd, version: "2.0.0", isSidechain: false, userType: "external" };
  const start = Date.parse(o.start);
  let out = "";
  let parent: string | null = null;
  for (let i = 1; i <= prompts; i++) {
    out += JSON.stringify({ ...base, type: "user", uuid: `u-${i}`, parentUuid: parent, timestamp: new Date(start + i * 60_000).toISOString(),
      promptId: `prompt-${i}`, origin: { kind: "human" }, message: { role: "user", content: o.prompt(i) } }) + "\n";
    out += JSON.stringify({ ...base, type: "assistant", uuid: `a-${i}`, parentUuid: `u-${i}`, timestamp: new Date(start + i * 60_000 + 20_000).toISOString(),
      message: { id: o.messageId(i), type: "message", role: "assistant", model: "x", content: [{ type: "text", text: o.reply(i) }] } }) + "\n";
    parent = `a-${i}`;
  }
  return out;
}

/** Writes a Claude Desktop session of the fixture's first scope. */
export function writeScopedSession(folders: Server["folders"], session: { sessionId: string; title: string; lastActivityAt: number; cwd: string; cliSessionId: string }): void {
  const scope = join(folders.claude, "claude-code-sessions", FIX.account, FIX.org1);
  mkdirSync(scope, { recursive: true });
  writeFileSync(join(scope, `${session.sessionId}.json`), JSON.stringify({ ...session, isArchived: false }));
}

/** Starts the server over the desktop fixture and one parser transcript;
 * `prepare` may add to the folders first, or replace them when
 * `ownFolders` is set. */
export async function startServer(prepare?: (f: Server["folders"]) => void, ownFolders = false, options: ServerOptions = {}): Promise<Server> {
  const root = mkdtempSync(join(tmpdir(), "velquin-e2e-"));
  const folders = {
    root,
    claude: join(root, "Claude"),
    projects: join(root, "projects"),
    data: join(root, "data"),
    claudeCode: join(root, "claude-code"),
  };
  for (const f of [folders.projects, folders.data, folders.claudeCode]) mkdirSync(f, { recursive: true });
  if (!ownFolders) {
    const fixture = spawnSync(FIXTURE_BIN, [folders.claude], { encoding: "utf8" });
    if (fixture.status !== 0) throw new Error(`desktop-fixture failed: ${fixture.stderr}`);
    const project = join(folders.projects, "-home-u-other");
    mkdirSync(project, { recursive: true });
    writeFileSync(join(project, `${FIX.parserCli}.jsonl`), parserTranscript());
  }
  prepare?.(folders);

  let running = await launch(folders, "0", options);
  const url = running.url;
  const halt = async () => {
    if (running.child.exitCode === null && running.child.signalCode === null) {
      const exited = new Promise((r) => running.child.once("exit", r));
      running.child.kill("SIGTERM");
      await exited;
    }
  };
  return {
    url,
    folders,
    halt,
    resume: async () => {
      await halt();
      running = await launch(folders, new URL(url).port, options);
    },
    stop: async () => {
      await halt();
      rmSync(root, { recursive: true, force: true });
    },
  };
}

async function launch(folders: Server["folders"], port: string, options: ServerOptions): Promise<{ child: ChildProcess; url: string }> {
  const env = {
    PATH: process.env.PATH ?? "/usr/bin:/bin",
    HOME: folders.root,
    QUILLOW_PORT: port,
    QUILLOW_DATA: folders.data,
    QUILLOW_CLAUDE_DIR: folders.claude,
    QUILLOW_PROJECTS_DIR: folders.projects,
    CLAUDE_CONFIG_DIR: folders.claudeCode,
    ...(process.env.ASAN_OPTIONS ? { ASAN_OPTIONS: process.env.ASAN_OPTIONS } : {}),
  };
  // A write over the limit fails with EFBIG once the signal it raises is
  // ignored (a signal the shell ignores stays ignored across exec).
  const child: ChildProcess = options.writesFail
    ? spawn("/bin/sh", ["-c", 'trap "" XFSZ && exec "$0"', SERVER_BIN], { env, stdio: ["ignore", "pipe", "pipe"] })
    : spawn(SERVER_BIN, [], { env, stdio: ["ignore", "pipe", "pipe"] });
  let stderr = "";
  child.stderr!.on("data", (d: Buffer) => (stderr += d.toString()));
  const url = await new Promise<string>((ok, fail) => {
    let out = "";
    child.stdout!.on("data", (d: Buffer) => {
      out += d.toString();
      const m = /serving on (http:\/\/127\.0\.0\.1:\d+)\//u.exec(out);
      if (m) ok(m[1]!);
    });
    child.on("exit", (code) => fail(new Error(`velquin-server exited (${code}): ${stderr}`)));
  });
  if (options.writesFail) {
    const limited = spawnSync("prlimit", ["--pid", String(child.pid), "--fsize=0:"], { encoding: "utf8" });
    if (limited.status !== 0) throw new Error(`prlimit failed: ${limited.stderr}`);
  }
  return { child, url };
}

const BROWSER_OPTIONS = {
  executablePath: process.env.VELQUIN_CHROMIUM ?? "/usr/bin/chromium",
  headless: true,
  args: [
    "--no-sandbox",
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
  ],
};

export async function launchBrowser(): Promise<Browser> {
  return chromium.launch(BROWSER_OPTIONS);
}

/** A browser with a profile of its own in `dir`, kept when it closes, as a
 * user's browser keeps its storage; its one context. */
export async function launchProfile(dir: string, viewport: { width: number; height: number }): Promise<BrowserContext> {
  return chromium.launchPersistentContext(dir, { ...BROWSER_OPTIONS, viewport });
}

/** A browser with a profile of its own in `dir`, started as a user starts
 * one, so that it can be ended by a signal as a logout or a shutdown ends
 * it; its one context, and the way to end it (SIGKILL when the signal has
 * not ended it within 15 s). */
export async function startProfileBrowser(
  dir: string,
  viewport: { width: number; height: number },
): Promise<{ context: BrowserContext; end: (signal: NodeJS.Signals) => Promise<void> }> {
  const child = spawn(
    BROWSER_OPTIONS.executablePath,
    [...BROWSER_OPTIONS.args, "--headless", `--user-data-dir=${dir}`, "--remote-debugging-port=0", `--window-size=${viewport.width},${viewport.height}`, "about:blank"],
    { stdio: ["ignore", "ignore", "pipe"] },
  );
  let stderr = "";
  const endpoint = await new Promise<string>((ok, fail) => {
    child.stderr!.on("data", (d: Buffer) => {
      stderr += d.toString();
      const m = /DevTools listening on (ws:\/\/\S+)/u.exec(stderr);
      if (m) ok(m[1]!);
    });
    child.on("exit", (code) => fail(new Error(`chromium exited (${code}): ${stderr}`)));
  });
  const browser = await chromium.connectOverCDP(endpoint);
  const exited = new Promise<void>((r) => (child.exitCode !== null || child.signalCode !== null ? r() : child.once("exit", () => r())));
  return {
    context: browser.contexts()[0]!,
    end: async (signal) => {
      child.kill(signal);
      const killer = setTimeout(() => child.kill("SIGKILL"), 15_000);
      await exited;
      clearTimeout(killer);
      await browser.close().catch(() => undefined);
    },
  };
}

/** Starts a server over the fixture (and what `prepare` adds to its folders)
 * and a browser before this file's tests and closes both after them; the
 * object holds them once started. */
export function serverAndBrowser(prepare?: (f: Server["folders"]) => void): { server: Server; browser: Browser } {
  const started: { server?: Server; browser?: Browser } = {};
  before(async () => {
    started.server = await startServer(prepare);
    started.browser = await launchBrowser();
  });
  after(async () => {
    await started.browser?.close();
    await started.server?.stop();
  });
  return started as { server: Server; browser: Browser };
}

/** Polls `check` until it holds; for conditions outside the page. */
export async function until<T>(check: () => Promise<T | undefined | false> | T | undefined | false, what: string, timeoutMs = 15_000): Promise<T> {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}
