// Starts the real service binary on a free loopback port with a fresh store, and a fake
// e-mail delivery API that records what the service sends.
import { spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import http from "node:http";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

export const REPO_ROOT = resolve(dirname(fileURLToPath(import.meta.url)), "../../..");
export const SERVICE_BINARY = resolve(REPO_ROOT, process.env.BUILD_DIR ?? "build", "bin/vornic-service");
export const CONSOLE_DIST = resolve(REPO_ROOT, "console/dist");
export const SCREENSHOT_DIR = resolve(REPO_ROOT, "artifacts/screenshots");

export interface SentEmail {
  from: string;
  to: string[];
  subject: string;
  html: string;
}

export interface FakeEmailApi {
  url: string;
  emails: SentEmail[];
  authorizations: string[];
  /** Resolves with the first recorded e-mail (from now on or already recorded) that matches. */
  waitFor(match: (email: SentEmail) => boolean, timeoutMs?: number): Promise<SentEmail>;
  close(): Promise<void>;
}

export async function startFakeEmailApi(): Promise<FakeEmailApi> {
  const emails: SentEmail[] = [];
  const authorizations: string[] = [];
  const waiters: { match: (e: SentEmail) => boolean; resolve: (e: SentEmail) => void }[] = [];
  let counter = 0;
  const server = http.createServer(async (req, res) => {
    let body = "";
    for await (const chunk of req) body += chunk;
    if (req.method === "POST" && req.url === "/emails") {
      authorizations.push(String(req.headers.authorization ?? ""));
      try {
        const email = JSON.parse(body) as SentEmail;
        emails.push(email);
        for (const waiter of waiters.splice(0)) {
          if (waiter.match(email)) waiter.resolve(email);
          else waiters.push(waiter);
        }
      } catch {
        res.writeHead(400, { "Content-Type": "application/json" }).end(JSON.stringify({ message: "bad json" }));
        return;
      }
      counter += 1;
      res.writeHead(200, { "Content-Type": "application/json" }).end(JSON.stringify({ id: `email_${counter}` }));
      return;
    }
    res.writeHead(404, { "Content-Type": "application/json" }).end(JSON.stringify({ message: "not found" }));
  });
  await new Promise<void>((ok) => server.listen(0, "127.0.0.1", ok));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}`,
    emails,
    authorizations,
    waitFor(match, timeoutMs = 10_000) {
      const found = emails.find(match);
      if (found) return Promise.resolve(found);
      return new Promise((ok, fail) => {
        const timer = setTimeout(() => fail(new Error("no matching e-mail reached the fake e-mail API")), timeoutMs);
        waiters.push({
          match,
          resolve: (email) => {
            clearTimeout(timer);
            ok(email);
          },
        });
      });
    },
    close: () => new Promise((ok) => server.close(() => ok())),
  };
}

export async function freePort(): Promise<number> {
  const server = http.createServer();
  await new Promise<void>((ok) => server.listen(0, "127.0.0.1", ok));
  const { port } = server.address() as AddressInfo;
  await new Promise((ok) => server.close(ok));
  return port;
}

export interface RunningService {
  origin: string;
  /** The fresh store file, for the few set-ups and checks no route offers. */
  dbPath: string;
  log(): string;
  stop(): Promise<void>;
}

const SECRET = (label: string) => `e2e-${label}-secret-0123456789abcdefghijklmnopqrstuvwxyz`;

/** `env` adds settings, for example the fake Arattai's ARATTAI_API_URL. */
export async function startService(emailApiUrl: string, options: { env?: NodeJS.ProcessEnv } = {}): Promise<RunningService> {
  const port = await freePort();
  const workDir = mkdtempSync(join(tmpdir(), "vornic-console-e2e-"));
  const origin = `http://127.0.0.1:${port}`;
  const dbPath = join(workDir, "vornic.sqlite");
  const env: NodeJS.ProcessEnv = {
    PATH: process.env.PATH,
    HOME: workDir,
    TZ: "UTC",
    PORT: String(port),
    DB: dbPath,
    VORNIC_STATIC_DIR: CONSOLE_DIST,
    SESSION_SECRET: SECRET("session"),
    CRON_SECRET: SECRET("cron"),
    ADMIN_SESSION_SECRET: SECRET("admin-session"),
    ARATTAI_CREDENTIALS_KEY: SECRET("credentials"),
    PASSWORD_SALT: SECRET("password-salt"),
    PUBLIC_APP_URL: origin,
    RESEND_API_URL: emailApiUrl,
    RESEND_API_KEY: SECRET("resend-key"),
    RESEND_SENDER_EMAIL: "Vornic <no-reply@vornic.test>",
    VORNIC_ALLOW_PRIVATE_PEERS: "1",
    ...options.env,
  };
  let output = "";
  const child: ChildProcess = spawn(SERVICE_BINARY, [], { env, cwd: workDir, stdio: ["ignore", "pipe", "pipe"] });
  child.stdout?.on("data", (d) => (output += d));
  child.stderr?.on("data", (d) => (output += d));
  let exited = false;
  child.on("exit", () => (exited = true));

  const deadline = Date.now() + 20_000;
  for (;;) {
    if (exited) throw new Error(`the service stopped at start:\n${output}`);
    try {
      const response = await fetch(`${origin}/api/auth/me`);
      if (response.status < 500) break;
    } catch {
      // not listening yet
    }
    if (Date.now() > deadline) {
      child.kill("SIGKILL");
      throw new Error(`the service did not answer within 20 s:\n${output}`);
    }
    await new Promise((r) => setTimeout(r, 100));
  }

  return {
    origin,
    dbPath,
    log: () => output,
    async stop() {
      if (!exited) {
        child.kill("SIGTERM");
        await new Promise<void>((ok) => {
          const timer = setTimeout(() => {
            child.kill("SIGKILL");
            ok();
          }, 5000);
          child.on("exit", () => {
            clearTimeout(timer);
            ok();
          });
        });
      }
      rmSync(workDir, { recursive: true, force: true });
    },
  };
}

export function serviceIsBuilt(): boolean {
  return existsSync(SERVICE_BINARY);
}

export function ensureScreenshotDir(): string {
  mkdirSync(SCREENSHOT_DIR, { recursive: true });
  return SCREENSHOT_DIR;
}

/** The first link in an e-mail's HTML whose address contains `pathPart`, with entities undone. */
export function linkInEmail(html: string, pathPart: string): string | null {
  for (const match of html.matchAll(/https?:\/\/[^\s"'<>]+/g)) {
    const url = match[0].replace(/&amp;/g, "&").replace(/&#x3D;|&#61;/g, "=");
    if (url.includes(pathPart)) return url;
  }
  return null;
}
