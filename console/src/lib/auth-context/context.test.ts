import { act, createElement } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AuthProvider, useAuth, type AuthContextValue } from "./index";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

type Answer = { status: number; body: unknown } | Error;
const PROFILE_KEY = "vornic_custom_user_profile";

let root: Root | null = null;
let latest: AuthContextValue | null = null;
let answers: Record<string, Answer[]> = {};
let sent: { url: string; body: unknown }[] = [];

function Probe() {
  latest = useAuth();
  return null;
}

async function mount() {
  const container = document.createElement("div");
  root = createRoot(container);
  await act(async () => {
    root!.render(createElement(AuthProvider, null, createElement(Probe)));
  });
  await act(async () => {
    await new Promise((r) => setTimeout(r, 0));
  });
  return latest!;
}

beforeEach(() => {
  localStorage.clear();
  answers = {};
  sent = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init?: RequestInit) => {
      sent.push({ url, body: init?.body ? JSON.parse(String(init.body)) : undefined });
      const queue = answers[url.split("?")[0]!] ?? [];
      const next = queue.length > 1 ? queue.shift()! : queue[0];
      if (!next) return new Response(JSON.stringify({ success: true }), { status: 200 });
      if (next instanceof Error) throw next;
      return new Response(JSON.stringify(next.body), { status: next.status });
    }),
  );
});

afterEach(() => {
  act(() => root?.unmount());
  root = null;
  vi.unstubAllGlobals();
});

describe("account context start-up", () => {
  it("takes the service's user and caches it without two-factor material", async () => {
    localStorage.setItem(PROFILE_KEY, JSON.stringify({ id: "usr_1", name: "Cached", companyDetails: { industry: "Retail" } }));
    answers["/api/auth/me"] = [
      {
        status: 200,
        body: { authenticated: true, user: { id: "usr_1", name: "Priya", isArattaiConnected: true, twoFactorSecret: "SECRET", companyDetails: { country: "India (+91)" } } },
      },
    ];
    const auth = await mount();
    expect(auth.isLoaded).toBe(true);
    expect(auth.user.name).toBe("Priya");
    expect(auth.isArattaiConnected).toBe(true);
    const cached = JSON.parse(localStorage.getItem(PROFILE_KEY)!);
    expect(cached.companyDetails).toMatchObject({ industry: "Retail", country: "India (+91)" });
    expect(cached).not.toHaveProperty("twoFactorSecret");
  });

  it.each([
    ["a refused check (403)", { status: 403, body: { authenticated: false } }],
    ["an answer without a user", { status: 200, body: { authenticated: false, user: null } }],
    ["a server error", { status: 500, body: { error: "Unable to load session." } }],
  ])("signs out and clears the cache on %s", async (_, answer) => {
    localStorage.setItem(PROFILE_KEY, JSON.stringify({ id: "usr_1" }));
    answers["/api/auth/me"] = [answer];
    const auth = await mount();
    expect(auth.isLoaded).toBe(true);
    expect(auth.user.id).toBe("");
    expect(localStorage.getItem(PROFILE_KEY)).toBeNull();
  });

  it("keeps the cache when the service cannot be reached", async () => {
    localStorage.setItem(PROFILE_KEY, JSON.stringify({ id: "usr_1" }));
    answers["/api/auth/me"] = [new TypeError("Failed to fetch")];
    const auth = await mount();
    expect(auth.isLoaded).toBe(true);
    expect(auth.user.id).toBe("");
    expect(JSON.parse(localStorage.getItem(PROFILE_KEY)!).id).toBe("usr_1");
  });
});

describe("sign-in", () => {
  it("normalises the e-mail and reports the two-factor step", async () => {
    answers["/api/auth/me"] = [{ status: 200, body: { authenticated: false, user: null } }];
    const auth = await mount();
    answers["/api/auth/login"] = [{ status: 200, body: { success: true, requires2FA: true } }];
    let result;
    await act(async () => {
      result = await auth.login("  Priya@Acme.IN ", "pw");
    });
    expect(result).toEqual({ success: true, requires2FA: true });
    expect(sent.find((s) => s.url === "/api/auth/login")!.body).toEqual({ email: "priya@acme.in", password: "pw", twoFactorCode: "" });
  });

  it.each([
    ["the service's sentence", { error: "Invalid email or password. Please verify your credentials." }, "Invalid email or password. Please verify your credentials."],
    ["the fallback for an internal failure", { error: "no such table: users" }, "Unable to sign in. Please verify your credentials or register a new workspace."],
  ])("rejects with %s", async (_, body, message) => {
    answers["/api/auth/me"] = [{ status: 200, body: { authenticated: false, user: null } }];
    const auth = await mount();
    answers["/api/auth/login"] = [{ status: 401, body: { success: false, ...body } }];
    await expect(auth.login("a@b.co", "x")).rejects.toThrow(message);
  });

  it("takes the service's user after signing in", async () => {
    answers["/api/auth/me"] = [
      { status: 200, body: { authenticated: false, user: null } },
      { status: 200, body: { authenticated: true, user: { id: "usr_5", name: "Priya", workspaceName: "Acme", isArattaiConnected: false } } },
    ];
    const auth = await mount();
    answers["/api/auth/login"] = [{ status: 200, body: { success: true, requires2FA: false } }];
    let result: Awaited<ReturnType<AuthContextValue["login"]>> | undefined;
    await act(async () => {
      result = await auth.login("a@b.co", "x", "123456");
    });
    expect(result?.user?.id).toBe("usr_5");
    expect(latest!.user.workspaceName).toBe("Acme");
    expect(JSON.parse(localStorage.getItem(PROFILE_KEY)!).id).toBe("usr_5");
  });
});

describe("sign-out", () => {
  it("forgets the user and the onboarding draft", async () => {
    answers["/api/auth/me"] = [{ status: 200, body: { authenticated: true, user: { id: "usr_1" } } }];
    localStorage.setItem("vornic_onboarding_draft", "{}");
    const auth = await mount();
    await act(async () => auth.logout());
    expect(latest!.user.id).toBe("");
    expect(localStorage.getItem(PROFILE_KEY)).toBeNull();
    expect(localStorage.getItem("vornic_onboarding_draft")).toBeNull();
    expect(sent.some((s) => s.url === "/api/auth/logout")).toBe(true);
  });
});
