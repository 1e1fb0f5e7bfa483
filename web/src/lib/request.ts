// The one request helper: JSON in and out, the error text rule, and every
// answer validated against the contract before anyone uses it.
import type { z } from "zod";

export class RequestError extends Error {
  constructor(
    message: string,
    readonly status: number | null,
  ) {
    super(message);
    this.name = "RequestError";
  }
}

/** The error text of a failed answer: the JSON "error" member when the body
 * has one, else "{context}: {status} {statusText}", where the context is the
 * URL for a GET and "METHOD URL" for a write. */
export function errorText(
  method: string,
  url: string,
  status: number,
  statusText: string,
  body: string,
): string {
  try {
    const parsed: unknown = JSON.parse(body);
    if (parsed !== null && typeof parsed === "object" && !Array.isArray(parsed)) {
      const error = (parsed as Record<string, unknown>)["error"];
      if (typeof error === "string") return error;
    }
  } catch {
    // Not JSON: fall through to the context form.
  }
  return `${context(method, url)}: ${status} ${statusText}`;
}

/** How an error names its request: the URL for a GET, "METHOD URL" otherwise. */
function context(method: string, url: string): string {
  return method === "GET" ? url : `${method} ${url}`;
}

export type Fetcher = (url: string, init: RequestInit) => Promise<Response>;

interface RequestOptions<T> {
  method?: string;
  body?: unknown;
  schema?: z.ZodType<T>;
  signal?: AbortSignal;
  fetcher?: Fetcher;
}

/** Sends one request. A write without a body sends no content type; an answer
 * that is not a success, or whose body does not validate, is a RequestError. */
export async function request<T = void>(url: string, options: RequestOptions<T> = {}): Promise<T> {
  const method = options.method ?? "GET";
  const init: RequestInit = { method, signal: options.signal };
  if (options.body !== undefined) {
    init.headers = { "content-type": "application/json" };
    init.body = JSON.stringify(options.body);
  }
  const fetcher = options.fetcher ?? ((u, i) => fetch(u, i));
  const response = await fetcher(url, init);
  const text = await response.text();
  if (!response.ok) {
    throw new RequestError(
      errorText(method, url, response.status, response.statusText, text),
      response.status,
    );
  }
  if (options.schema === undefined) return undefined as T;
  let json: unknown;
  try {
    json = JSON.parse(text);
  } catch {
    throw new RequestError(`${context(method, url)}: not JSON`, response.status);
  }
  const parsed = options.schema.safeParse(json);
  if (!parsed.success) {
    const where = parsed.error.issues[0]?.path.join(".") ?? "";
    throw new RequestError(
      `${context(method, url)}: unexpected answer${where ? ` at ${where}` : ""}`,
      response.status,
    );
  }
  return parsed.data;
}

/** Adds "scope" to a scoped route's URL when the page has one. */
export function withScope(path: string, scope: string | null): string {
  if (scope === null) return path;
  return `${path}${path.includes("?") ? "&" : "?"}scope=${encodeURIComponent(scope)}`;
}
