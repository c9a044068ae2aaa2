// The console-side client of the desktop host's native HTTP client.
//
// Inside the desktop host the console's `/api/...` calls leave through the host (libcurl with
// its own persistent cookie jar) instead of the web view, so they reach the service's public
// origin without the web view's cross-origin limits. `nativeFetch` takes the same arguments as
// `fetch` and answers a standard `Response` whose body is a stream read from the host as it
// arrives. Aborting the request's signal cancels the request in the host.
//
// The host offers, through `window.__VORNIC_IPC__.invoke(command, args)`:
//   http_fetch {method, url, headers: [[name, value]], body: base64 | null, maxRedirections,
//               connectTimeout, proxy?, signalId?} -> {rid, status, statusText, url, headers}
//   http_fetch_read_body {rid} -> {chunk: base64, done}
//   http_fetch_cancel {rid} | {signalId}, http_fetch_cancel_body {rid}
// Errors reject with the host's message text, for example
// "url not allowed on the configured scope: <url>" for an address the host does not serve.
//
// No dependencies: this file may be copied into the console as it is.

export interface NativeFetchInit extends RequestInit {
  /** Redirects to follow before answering; 0 answers a redirect as it is. Default 20. */
  maxRedirections?: number;
  /** Connect time-out in milliseconds; the host's default when absent. */
  connectTimeout?: number;
  /** A proxy URL for this request; the system's proxy settings when absent. */
  proxy?: string;
}

type Invoke = (command: string, args?: Record<string, unknown>) => Promise<unknown>;

interface FetchHead {
  rid: number;
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
}

interface BodyChunk {
  chunk: string;
  done: boolean;
}

const NULL_BODY_STATUSES = new Set([101, 103, 204, 205, 304]);
const DEFAULT_MAX_REDIRECTIONS = 20;

let signalCounter = 0;

function ignore(): void {
  // a cancellation that the host no longer needs fails harmlessly
}

function hostInvoke(): Invoke {
  const ipc = (globalThis as { __VORNIC_IPC__?: { invoke?: unknown } }).__VORNIC_IPC__;
  if (!ipc || typeof ipc.invoke !== 'function') {
    throw new TypeError('The desktop host bridge is not available on this page.');
  }
  const invoke = ipc.invoke as Invoke;
  return (command, args) => invoke.call(ipc, command, args);
}

function messageOf(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

function abortReason(signal: AbortSignal): unknown {
  return signal.reason ?? new DOMException('The operation was aborted.', 'AbortError');
}

function toBase64(bytes: Uint8Array): string {
  let binary = '';
  const step = 0x8000;
  for (let i = 0; i < bytes.length; i += step) {
    binary += String.fromCharCode(...bytes.subarray(i, i + step));
  }
  return btoa(binary);
}

function fromBase64(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

function responseHeaders(pairs: [string, string][]): Headers {
  const headers = new Headers();
  for (const [name, value] of pairs) {
    try {
      headers.append(name, value);
    } catch {
      // a header the Fetch API cannot represent is left out
    }
  }
  return headers;
}

// Streams without a body reader are dropped by the page; the host then keeps their transfer
// paused. Cancel those bodies once their stream has been collected.
const abandonedBodies =
  typeof FinalizationRegistry === 'function'
    ? new FinalizationRegistry<{ invoke: Invoke; rid: number }>(({ invoke, rid }) => {
        invoke('http_fetch_cancel_body', { rid }).catch(ignore);
      })
    : null;

/** `fetch` through the desktop host's native HTTP client. */
export async function nativeFetch(
  input: RequestInfo | URL,
  init?: NativeFetchInit,
): Promise<Response> {
  const invoke = hostInvoke();
  const request = new Request(input, init);
  const signal = request.signal;
  if (signal.aborted) throw abortReason(signal);

  const headers: [string, string][] = [];
  request.headers.forEach((value, name) => headers.push([name, value]));
  let body: string | null = null;
  if (request.method !== 'GET' && request.method !== 'HEAD') {
    const bytes = new Uint8Array(await request.arrayBuffer());
    if (bytes.length > 0) body = toBase64(bytes);
  }
  const manual = request.redirect === 'manual' || request.redirect === 'error';
  const maxRedirections = init?.maxRedirections ?? (manual ? 0 : DEFAULT_MAX_REDIRECTIONS);

  signalCounter += 1;
  const signalId = `native-fetch-${Date.now().toString(36)}-${signalCounter}`;
  let rid: number | null = null;
  let settled = false;
  const onAbort = (): void => {
    if (settled) return;
    const target = rid === null ? { signalId } : { rid };
    invoke('http_fetch_cancel', target).catch(ignore);
  };
  signal.addEventListener('abort', onAbort, { once: true });
  const finish = (): void => {
    settled = true;
    signal.removeEventListener('abort', onAbort);
  };

  let head: FetchHead;
  try {
    head = (await invoke('http_fetch', {
      method: request.method,
      url: request.url,
      headers,
      body,
      maxRedirections,
      connectTimeout: init?.connectTimeout ?? null,
      proxy: init?.proxy ?? null,
      signalId,
    })) as FetchHead;
  } catch (error) {
    finish();
    if (signal.aborted) throw abortReason(signal);
    throw new TypeError(messageOf(error));
  }
  rid = head.rid;
  const handle = head.rid;
  if (signal.aborted) {
    finish();
    invoke('http_fetch_cancel', { rid: handle }).catch(ignore);
    throw abortReason(signal);
  }
  if (request.redirect === 'error' && head.status >= 300 && head.status < 400) {
    finish();
    invoke('http_fetch_cancel_body', { rid: handle }).catch(ignore);
    throw new TypeError(`unexpected redirect from ${request.url}`);
  }
  if (head.status < 200 || head.status > 599) {
    finish();
    invoke('http_fetch_cancel_body', { rid: handle }).catch(ignore);
    throw new TypeError(`unsupported response status ${head.status} from ${request.url}`);
  }

  let stream: ReadableStream<Uint8Array> | null = null;
  if (NULL_BODY_STATUSES.has(head.status) || request.method === 'HEAD') {
    finish();
    invoke('http_fetch_cancel_body', { rid: handle }).catch(ignore);
  } else {
    const token = {};
    stream = new ReadableStream<Uint8Array>({
      async pull(controller) {
        try {
          const part = (await invoke('http_fetch_read_body', { rid: handle })) as BodyChunk;
          if (part.chunk) controller.enqueue(fromBase64(part.chunk));
          if (part.done) {
            finish();
            abandonedBodies?.unregister(token);
            controller.close();
          }
        } catch (error) {
          finish();
          abandonedBodies?.unregister(token);
          controller.error(signal.aborted ? abortReason(signal) : new TypeError(messageOf(error)));
        }
      },
      cancel() {
        finish();
        abandonedBodies?.unregister(token);
        return invoke('http_fetch_cancel_body', { rid: handle }).then(ignore, ignore);
      },
    });
    abandonedBodies?.register(stream, { invoke, rid: handle }, token);
  }

  const response = new Response(stream, {
    status: head.status,
    statusText: head.statusText,
    headers: responseHeaders(head.headers),
  });
  Object.defineProperty(response, 'url', { value: head.url });
  Object.defineProperty(response, 'redirected', { value: head.url !== request.url });
  return response;
}

export default nativeFetch;
