import { describe, expect, it, vi } from "vitest";
import { FETCH_PATCHED_FLAG, installFetchRouting, requestUrlText } from "./fetch-routing";

type Fetch = (input: RequestInfo | URL, init?: RequestInit) => Promise<Response>;

function fakeWindow() {
  const webView = vi.fn<Fetch>(async () => new Response("web view"));
  const win: { fetch: Fetch; [FETCH_PATCHED_FLAG]?: boolean } = { fetch: webView };
  return { win, webView };
}

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

describe("fetch routing", () => {
  it("sends /api/ calls to the public origin with one slash, and everything else unchanged", async () => {
    const { win, webView } = fakeWindow();
    installFetchRouting(win, "https://app.vornic.test//", () => Promise.reject(new Error("no native client")));

    const init = { method: "POST", body: "{}" };
    await win.fetch("/api/auth/me", init);
    expect(webView).toHaveBeenLastCalledWith("https://app.vornic.test/api/auth/me", init);

    const absolute = "https://elsewhere.test/api/x";
    await win.fetch(absolute);
    expect(webView).toHaveBeenLastCalledWith(absolute, undefined);

    await win.fetch("/login");
    expect(webView).toHaveBeenLastCalledWith("/login", undefined);

    const request = new Request("https://app.vornic.test/api/conversations");
    await win.fetch(request);
    expect(webView).toHaveBeenLastCalledWith(request, undefined);
  });

  it("holds calls made while the native module loads, then sends them through it", async () => {
    const { win, webView } = fakeWindow();
    const nativeFetch = vi.fn<Fetch>(async () => new Response("native"));
    const native = deferred<Fetch>();
    installFetchRouting(win, "https://app.vornic.test", () => native.promise);

    const early = win.fetch("/api/early");
    await Promise.resolve();
    expect(nativeFetch).not.toHaveBeenCalled();
    native.resolve(nativeFetch);
    expect(await (await early).text()).toBe("native");
    expect(nativeFetch).toHaveBeenCalledWith("https://app.vornic.test/api/early", undefined);

    await win.fetch("/api/later", { method: "PUT" });
    expect(nativeFetch).toHaveBeenLastCalledWith("https://app.vornic.test/api/later", { method: "PUT" });
    await win.fetch(new URL("https://app.vornic.test/docs"));
    expect(webView).toHaveBeenCalledTimes(1);
    expect(nativeFetch).toHaveBeenCalledTimes(2);
  });

  it("keeps the web view's fetch when the native module fails to load", async () => {
    const { win, webView } = fakeWindow();
    installFetchRouting(win, "https://app.vornic.test", () => Promise.reject(new Error("chunk failed")));
    await new Promise((r) => setTimeout(r, 0));
    await win.fetch("/api/auth/me");
    expect(webView).toHaveBeenLastCalledWith("https://app.vornic.test/api/auth/me", undefined);
  });

  it("installs once however often it is asked", async () => {
    const { win, webView } = fakeWindow();
    const loader = vi.fn(() => Promise.reject(new Error("no native client")));
    expect(installFetchRouting(win, "https://a.test", loader)).toBe(true);
    const patched = win.fetch;
    expect(installFetchRouting(win, "https://a.test", loader)).toBe(false);
    expect(installFetchRouting(win, "https://a.test", loader)).toBe(false);
    expect(win.fetch).toBe(patched);
    expect(win[FETCH_PATCHED_FLAG]).toBe(true);
    expect(loader).toHaveBeenCalledTimes(1);
    await win.fetch("/api/x");
    expect(webView).toHaveBeenCalledTimes(1);
  });

  it("reads the URL of text, URL objects and request-like objects", () => {
    expect(requestUrlText("/api/a")).toBe("/api/a");
    expect(requestUrlText(new URL("https://x.test/api/b"))).toBe("https://x.test/api/b");
    expect(requestUrlText({ url: "/api/c" })).toBe("/api/c");
    expect(requestUrlText({ url: 5 })).toBe("");
    expect(requestUrlText(undefined)).toBe("");
  });

  it("rewrites a request object whose url is service-relative", async () => {
    const { win, webView } = fakeWindow();
    installFetchRouting(win, "https://app.vornic.test", () => Promise.reject(new Error("no native client")));
    await win.fetch({ url: "/api/team", method: "GET" } as unknown as Request);
    const sent = webView.mock.calls[0]![0] as Request;
    expect(sent).toBeInstanceOf(Request);
    expect(sent.url).toBe("https://app.vornic.test/api/team");
  });
});
