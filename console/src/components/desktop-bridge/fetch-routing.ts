// Inside the desktop host the console's pages come from the host's own origin, so every
// `/api/...` call is sent to the service's public origin instead, through the host's
// native HTTP client (the web view's own fetch when its module cannot be loaded).

import { publicOrigin } from "./host";

export const FETCH_PATCHED_FLAG = "__vornic_fetch_patched__";

type FetchFunction = (input: RequestInfo | URL, init?: RequestInit) => Promise<Response>;

interface PatchableWindow {
  fetch: FetchFunction;
  [FETCH_PATCHED_FLAG]?: boolean;
}

export type NativeFetchLoader = () => Promise<FetchFunction>;

const loadNativeFetch: NativeFetchLoader = () => import("./native-fetch").then((module) => module.nativeFetch);

/** The request's URL as text: the argument itself, a URL's text form, or a request's `url`. */
export function requestUrlText(input: unknown): string {
  if (typeof input === "string") return input;
  if (input instanceof URL) return input.toString();
  if (typeof input === "object" && input !== null && typeof (input as { url?: unknown }).url === "string") {
    return (input as { url: string }).url;
  }
  return "";
}

/** The absolute service address of a service-relative path, or null for anything else. */
export function serviceAddress(text: string, origin: string = publicOrigin()): string | null {
  return text.startsWith("/api/") ? `${origin.replace(/\/+$/, "")}${text}` : null;
}

/**
 * Installs the fetch replacement once per page load. Returns true when this call installed it.
 */
export function installFetchRouting(
  win: PatchableWindow = window as unknown as PatchableWindow,
  origin: string = publicOrigin(),
  loadNative: NativeFetchLoader = loadNativeFetch,
): boolean {
  if (win[FETCH_PATCHED_FLAG]) return false;
  win[FETCH_PATCHED_FLAG] = true;

  const webViewFetch: FetchFunction = win.fetch.bind(win);
  let nativeFetch: FetchFunction | null = null;
  // The module is part of the console's own files, so it loads in moments. Calls made
  // meanwhile wait for it: sent through the web view from the host's own origin they would
  // only fail (the session cookie lives in the native client's jar).
  const nativeSettled: Promise<void> = loadNative().then(
    (loaded) => {
      nativeFetch = loaded;
    },
    () => undefined, // a failed load leaves the web view's own fetch serving
  );

  win.fetch = (input: RequestInfo | URL, init?: RequestInit): Promise<Response> => {
    const absolute = serviceAddress(requestUrlText(input), origin);
    if (absolute === null) return webViewFetch(input, init);
    const send = (through: FetchFunction) => {
      if (typeof input === "string" || input instanceof URL) return through(absolute, init);
      // A request object whose url is service-relative: keep its method, headers and body.
      return through(new Request(absolute, input as Request), init);
    };
    if (nativeFetch) return send(nativeFetch);
    return nativeSettled.then(() => send(nativeFetch ?? webViewFetch));
  };
  return true;
}
