// The console side of the desktop host's native HTTP client: a `fetch` that sends the
// request through the host's IPC bridge and streams the answer back as a standard Response.
//
// Commands (shared with the host):
//   http_fetch {method, url, headers: [[name, value]...], body: base64 | null, maxRedirections, connectTimeout}
//     -> {rid, status, statusText, url, headers: [[name, value]...]}
//   http_fetch_read_body {rid} -> {chunk: base64, done}
//   http_fetch_cancel {rid}        (request still waiting for its head)
//   http_fetch_cancel_body {rid}   (answer body no longer wanted)

import { ipcBridge, type IpcBridge } from "./host";

export interface NativeFetchInit extends RequestInit {
  /** Redirections the host may follow; defaults to 20, or 0 when `redirect` is not "follow". */
  maxRedirections?: number;
  /** Connect time-out in milliseconds; null leaves the host's own default. */
  connectTimeout?: number | null;
}

interface FetchHead {
  rid: number;
  status: number;
  statusText?: string;
  url?: string;
  headers?: [string, string][];
}

interface BodyChunk {
  chunk?: string | null;
  done?: boolean;
}

const NULL_BODY_STATUSES = new Set([101, 103, 204, 205, 304]);

export async function nativeFetch(input: RequestInfo | URL, init: NativeFetchInit = {}): Promise<Response> {
  const bridge = ipcBridge();
  if (!bridge) throw new TypeError("The desktop host's HTTP client is not available.");

  const signal = init.signal ?? (input instanceof Request ? input.signal : undefined) ?? undefined;
  if (signal?.aborted) throw abortReason(signal);

  const { maxRedirections, connectTimeout, ...requestInit } = init;
  const request = new Request(input, requestInit);
  const bodyBytes = request.body === null ? null : new Uint8Array(await request.arrayBuffer());
  const redirections = maxRedirections ?? (request.redirect === "follow" ? 20 : 0);

  const head = await raceAbort(
    bridge.invoke("http_fetch", {
      method: request.method,
      url: request.url,
      headers: [...request.headers.entries()],
      body: bodyBytes && bodyBytes.length > 0 ? encodeBase64(bodyBytes) : null,
      maxRedirections: redirections,
      connectTimeout: connectTimeout ?? null,
    }) as Promise<FetchHead>,
    signal,
    (late) => void bridge.invoke("http_fetch_cancel", { rid: late.rid }).catch(() => undefined),
  );

  if (typeof head?.status !== "number" || head.status < 200 || head.status > 599) {
    void bridge.invoke("http_fetch_cancel_body", { rid: head?.rid }).catch(() => undefined);
    throw new TypeError(`The desktop host answered an unusable status (${String(head?.status)}).`);
  }

  const headers = new Headers();
  for (const [name, value] of head.headers ?? []) {
    try {
      headers.append(name, value);
    } catch {
      // a header name or value the Headers class refuses is dropped
    }
  }

  let body: ReadableStream<Uint8Array> | null = null;
  if (NULL_BODY_STATUSES.has(head.status) || request.method === "HEAD") {
    void bridge.invoke("http_fetch_cancel_body", { rid: head.rid }).catch(() => undefined);
  } else {
    body = bodyStream(bridge, head.rid, signal);
  }

  const response = new Response(body, { status: head.status, statusText: head.statusText ?? "", headers });
  Object.defineProperty(response, "url", { value: head.url ?? request.url });
  return response;
}

function bodyStream(bridge: IpcBridge, rid: number, signal: AbortSignal | undefined): ReadableStream<Uint8Array> {
  let finished = false;
  let onAbort: (() => void) | null = null;
  const finish = () => {
    finished = true;
    if (onAbort) signal?.removeEventListener("abort", onAbort);
  };
  return new ReadableStream<Uint8Array>({
    start(controller) {
      if (!signal) return;
      onAbort = () => {
        if (finished) return;
        finish();
        void bridge.invoke("http_fetch_cancel_body", { rid }).catch(() => undefined);
        controller.error(abortReason(signal));
      };
      signal.addEventListener("abort", onAbort, { once: true });
    },
    async pull(controller) {
      if (finished) return;
      let part: BodyChunk;
      try {
        part = (await bridge.invoke("http_fetch_read_body", { rid })) as BodyChunk;
      } catch (error) {
        if (finished) return;
        finish();
        controller.error(error instanceof Error ? error : new TypeError(String(error)));
        return;
      }
      if (finished) return;
      if (part?.chunk) {
        const bytes = decodeBase64(part.chunk);
        if (bytes.length > 0) controller.enqueue(bytes);
      }
      if (part?.done) {
        finish();
        controller.close();
      }
    },
    cancel() {
      if (finished) return;
      finish();
      void bridge.invoke("http_fetch_cancel_body", { rid }).catch(() => undefined);
    },
  });
}

/**
 * Waits for the host's answer unless the signal aborts first; an answer that arrives after
 * the abort is handed to `onLate`, so the host can release it.
 */
function raceAbort<T>(pending: Promise<T>, signal: AbortSignal | undefined, onLate: (value: T) => void): Promise<T> {
  if (!signal) return pending;
  return new Promise<T>((resolve, reject) => {
    let aborted = false;
    const onAbort = () => {
      aborted = true;
      reject(abortReason(signal));
    };
    signal.addEventListener("abort", onAbort, { once: true });
    pending.then(
      (value) => {
        signal.removeEventListener("abort", onAbort);
        if (aborted) onLate(value);
        else resolve(value);
      },
      (error) => {
        signal.removeEventListener("abort", onAbort);
        if (!aborted) reject(error instanceof Error ? error : new TypeError(String(error)));
      },
    );
  });
}

function abortReason(signal: AbortSignal): unknown {
  return signal.reason ?? new DOMException("The request was aborted.", "AbortError");
}

export function encodeBase64(bytes: Uint8Array): string {
  let binary = "";
  const step = 0x8000;
  for (let i = 0; i < bytes.length; i += step) {
    binary += String.fromCharCode(...bytes.subarray(i, i + step));
  }
  return btoa(binary);
}

export function decodeBase64(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}
