import { afterEach, describe, expect, it, vi } from "vitest";
import { decodeBase64, encodeBase64, nativeFetch } from "./native-fetch";

type Handler = (args: Record<string, unknown>) => unknown;

function installBridge(handlers: Record<string, Handler>) {
  const calls: { command: string; args: Record<string, unknown> }[] = [];
  const invoke = vi.fn(async (command: string, args: Record<string, unknown> = {}) => {
    calls.push({ command, args });
    const handler = handlers[command];
    if (!handler) throw new Error(`command ${command} not found`);
    return handler(args);
  });
  (window as unknown as Record<string, unknown>).__VORNIC_IPC__ = { invoke };
  return calls;
}

const text = (s: string) => encodeBase64(new TextEncoder().encode(s));

afterEach(() => {
  delete (window as unknown as Record<string, unknown>).__VORNIC_IPC__;
});

describe("native fetch", () => {
  it("sends method, URL, headers and body, and streams the answer back", async () => {
    const chunks = [{ chunk: text('{"authenticated":'), done: false }, { chunk: text("true}"), done: false }, { chunk: "", done: true }];
    const calls = installBridge({
      http_fetch: () => ({
        rid: 7,
        status: 201,
        statusText: "Created",
        url: "https://app.vornic.test/api/auth/login",
        headers: [["content-type", "application/json"], ["x-request-id", "abc"]],
      }),
      http_fetch_read_body: () => chunks.shift(),
    });

    const response = await nativeFetch("https://app.vornic.test/api/auth/login", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ email: "a@b.co" }),
    });

    const sent = calls[0]!;
    expect(sent.command).toBe("http_fetch");
    expect(sent.args).toMatchObject({ method: "POST", url: "https://app.vornic.test/api/auth/login", maxRedirections: 20, connectTimeout: null });
    expect(sent.args.headers).toContainEqual(["content-type", "application/json"]);
    expect(new TextDecoder().decode(decodeBase64(sent.args.body as string))).toBe('{"email":"a@b.co"}');

    expect(response.status).toBe(201);
    expect(response.statusText).toBe("Created");
    expect(response.url).toBe("https://app.vornic.test/api/auth/login");
    expect(response.headers.get("x-request-id")).toBe("abc");
    expect(await response.json()).toEqual({ authenticated: true });
    expect(calls.filter((c) => c.command === "http_fetch_read_body").every((c) => c.args.rid === 7)).toBe(true);
  });

  it("sends no body for a GET and honours the redirect and time-out options", async () => {
    const calls = installBridge({
      http_fetch: () => ({ rid: 1, status: 204, headers: [] }),
      http_fetch_cancel_body: () => null,
    });
    const response = await nativeFetch("https://app.vornic.test/api/x", { redirect: "manual", connectTimeout: 5000 });
    expect(calls[0]!.args).toMatchObject({ method: "GET", body: null, maxRedirections: 0, connectTimeout: 5000 });
    expect(response.status).toBe(204);
    expect(response.body).toBeNull();
  });

  it("rejects at once when aborted before the answer, and releases the late answer", async () => {
    let answer!: (v: unknown) => void;
    const calls = installBridge({
      http_fetch: () => new Promise((resolve) => (answer = resolve)),
      http_fetch_cancel: () => null,
    });
    const controller = new AbortController();
    const pending = nativeFetch("https://app.vornic.test/api/slow", { signal: controller.signal });
    await Promise.resolve();
    controller.abort();
    await expect(pending).rejects.toMatchObject({ name: "AbortError" });
    answer({ rid: 9, status: 200, headers: [] });
    await new Promise((r) => setTimeout(r, 0));
    expect(calls.some((c) => c.command === "http_fetch_cancel" && c.args.rid === 9)).toBe(true);
  });

  it("cancels the body in the host when the reader stops early", async () => {
    const calls = installBridge({
      http_fetch: () => ({ rid: 3, status: 200, headers: [] }),
      http_fetch_read_body: () => ({ chunk: text("part"), done: false }),
      http_fetch_cancel_body: () => null,
    });
    const response = await nativeFetch("https://app.vornic.test/api/stream");
    const reader = response.body!.getReader();
    await reader.read();
    await reader.cancel();
    expect(calls.some((c) => c.command === "http_fetch_cancel_body" && c.args.rid === 3)).toBe(true);
  });

  it("fails like fetch when the host refuses the URL", async () => {
    installBridge({
      http_fetch: () => {
        throw "url not allowed on the configured scope: https://evil.test/";
      },
    });
    await expect(nativeFetch("https://evil.test/")).rejects.toThrow("url not allowed");
  });

  it("round-trips binary bodies through base64", () => {
    const bytes = new Uint8Array(40000).map((_, i) => i % 256);
    expect(decodeBase64(encodeBase64(bytes))).toEqual(bytes);
  });
});
