// The desktop host's native side as the console sees it, played from the test: the page
// gets `window.__VORNIC_IPC__` before its scripts run, and every command it invokes is
// answered here, with a cookie jar of the host's own (the browser's jar is never used for
// the service). The host's page flags are set shortly after the page has loaded, as the
// real host does.
import type { BrowserContext } from "playwright-core";

export type BiometricOutcome = "success" | "cancel" | "failure";

interface OpenBody {
  reader: ReadableStreamDefaultReader<Uint8Array>;
}

export class FakeDesktopHost {
  readonly calls: { command: string; args: Record<string, unknown> }[] = [];
  readonly jar = new Map<string, string>();
  biometric: BiometricOutcome = "success";
  private bodies = new Map<number, OpenBody>();
  private nextRid = 1;

  /** @param serviceOrigin where the host's allow-listed public origin is answered in this test */
  constructor(private readonly serviceOrigin: string) {}

  async attach(context: BrowserContext): Promise<void> {
    await context.exposeFunction("__vornicTestHostInvoke", (command: string, args: Record<string, unknown>) => this.invoke(command, args ?? {}));
    await context.addInitScript(() => {
      const w = window as unknown as Record<string, unknown> & { __vornicTestHostInvoke(c: string, a: unknown): Promise<unknown> };
      const invoke = (command: string, args?: unknown) => w.__vornicTestHostInvoke(command, args ?? {});
      Object.defineProperty(window, "__VORNIC_IPC__", { value: Object.freeze({ invoke }), configurable: false });
      Object.defineProperty(window, "__VORNIC__", { value: Object.freeze({ version: "test", platform: "linux" }), configurable: false });
      window.addEventListener("load", () =>
        setTimeout(() => {
          w.isDesktopApp = true;
          w.isLinuxDesktop = true;
        }, 20),
      );
    });
  }

  fetchedPaths(): string[] {
    return this.calls.filter((c) => c.command === "http_fetch").map((c) => new URL(String(c.args.url)).pathname);
  }

  private async invoke(command: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ command, args });
    switch (command) {
      case "http_fetch":
        return this.fetch(args);
      case "http_fetch_read_body":
        return this.readBody(Number(args.rid));
      case "http_fetch_cancel":
      case "http_fetch_cancel_body":
        await this.bodies.get(Number(args.rid))?.reader.cancel().catch(() => undefined);
        this.bodies.delete(Number(args.rid));
        return null;
      case "biometric_status":
        return { isAvailable: true, biometryType: "fingerprint" };
      case "biometric_authenticate":
        if (this.biometric === "cancel") throw new Error("User cancelled the authentication");
        if (this.biometric === "failure") throw new Error("Biometric authentication failed");
        return null;
      default:
        throw new Error(`command ${command} not found`);
    }
  }

  private async fetch(args: Record<string, unknown>) {
    const requested = new URL(String(args.url));
    if (!requested.pathname.startsWith("/api/")) throw new Error(`url not allowed on the configured scope: ${requested}`);
    const target = new URL(requested.pathname + requested.search, this.serviceOrigin);
    const headers = new Headers((args.headers as [string, string][]) ?? []);
    headers.delete("cookie");
    const cookie = [...this.jar].map(([name, value]) => `${name}=${value}`).join("; ");
    if (cookie) headers.set("cookie", cookie);
    const response = await fetch(target, {
      method: String(args.method ?? "GET"),
      headers,
      body: typeof args.body === "string" ? Buffer.from(args.body, "base64") : undefined,
      redirect: Number(args.maxRedirections ?? 20) > 0 ? "follow" : "manual",
    });
    for (const line of response.headers.getSetCookie()) this.storeCookie(line);
    const rid = this.nextRid++;
    if (response.body) this.bodies.set(rid, { reader: response.body.getReader() });
    return {
      rid,
      status: response.status,
      statusText: response.statusText,
      url: requested.toString(),
      headers: [...response.headers].filter(([name]) => name !== "set-cookie"),
    };
  }

  private async readBody(rid: number) {
    const open = this.bodies.get(rid);
    if (!open) return { chunk: "", done: true };
    const { value, done } = await open.reader.read();
    if (done) this.bodies.delete(rid);
    return { chunk: value ? Buffer.from(value).toString("base64") : "", done };
  }

  private storeCookie(line: string) {
    const [pair, ...attributes] = line.split(";");
    const at = pair!.indexOf("=");
    const name = pair!.slice(0, at).trim();
    const value = pair!.slice(at + 1).trim();
    const expired = attributes.some((a) => /^\s*max-age\s*=\s*0\s*$/i.test(a)) || value === "";
    if (expired) this.jar.delete(name);
    else this.jar.set(name, value);
  }
}
