import { act, createElement } from "react";
import { createRoot, type Root } from "react-dom/client";
import { createMemoryRouter, RouterProvider } from "react-router-dom";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AdminProvider } from "../../lib/admin-context";
import { AuthProvider } from "../../lib/auth-context";
import { ThemeProvider } from "../theme/theme-provider";
import { WorkspaceShell } from "./index";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
let container: HTMLElement;
let width = 1280;
let conversations: unknown[] = [];
let sessionUser: Record<string, unknown> = {};

function stubBrowser() {
  vi.stubGlobal("matchMedia", (query: string) => {
    const min = /min-width:\s*(\d+)px/.exec(query);
    return {
      matches: min ? width >= Number(min[1]) : false,
      media: query,
      addEventListener: () => undefined,
      removeEventListener: () => undefined,
    };
  });
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string) => {
      if (url.startsWith("/api/auth/me")) return Response.json({ authenticated: true, user: sessionUser });
      if (url.startsWith("/api/conversations")) return Response.json({ success: true, conversations });
      return Response.json({ success: false, error: "Not found" }, { status: 404 });
    }),
  );
}

async function renderShellAt(path: string) {
  const router = createMemoryRouter(
    [
      {
        element: createElement(WorkspaceShell),
        children: ["/inbox", "/contacts", "/settings/team"].map((p) => ({ path: p, element: createElement("p", null, `screen ${p}`) })),
      },
    ],
    { initialEntries: [path] },
  );
  container = document.createElement("div");
  document.body.appendChild(container);
  root = createRoot(container);
  await act(async () => {
    root!.render(
      createElement(ThemeProvider, null, createElement(AuthProvider, null, createElement(AdminProvider, null, createElement(RouterProvider, { router })))),
    );
  });
  await act(async () => {
    await Promise.resolve();
    await new Promise((r) => setTimeout(r, 0));
  });
  return router;
}

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  width = 1280;
  conversations = [];
  sessionUser = {
    id: "usr_7",
    name: "Arjun Mehta",
    email: "arjun@acme.in",
    role: "AGENT",
    workspaceName: "Acme Retail",
    workspaceId: "ws_1",
    activeOrgId: "ws_1",
    isArattaiConnected: false,
    organizations: [],
  };
  stubBrowser();
});

afterEach(() => {
  act(() => root?.unmount());
  container?.remove();
  root = null;
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("WorkspaceShell", () => {
  it("dims the administrator items for an agent", async () => {
    await renderShellAt("/contacts");
    const dimmed = [...container.querySelectorAll(".nav-item.disabled")].map((el) => [el.querySelector(".nav-label")?.textContent, el.getAttribute("title")]);
    expect(dimmed).toEqual([
      ["Arattai Connection", "Requires Tenant Admin Role"],
      ["Team & Roles", "Requires Tenant Admin Role"],
      ["Webhooks", "Requires Tenant Admin Role"],
    ]);
    expect(container.textContent).toContain("Agent View");
    expect(container.querySelector('a[href="/settings/team"].nav-item')).toBeNull();
    expect(container.textContent).toContain("screen /contacts");
  });

  it("shows only the desktop notice below 1024 pixels", async () => {
    width = 900;
    await renderShellAt("/contacts");
    expect(container.textContent).toContain("Please Access Vornic from Desktop");
    expect(container.textContent).toContain("Arjun Mehta (arjun@acme.in)");
    expect(container.textContent).not.toContain("screen /contacts");
    expect(container.querySelector("nav")).toBeNull();
  });

  it("shows one active switcher row when the user has no organisations", async () => {
    await renderShellAt("/contacts");
    await act(async () => container.querySelector<HTMLButtonElement>(".workspace-card-toggle")!.click());
    const rows = container.querySelectorAll(".switcher-row");
    expect(rows).toHaveLength(1);
    expect(rows[0]!.textContent).toContain("Acme Retail");
    expect(rows[0]!.textContent).toContain("agent • Arattai Pending");
    expect(rows[0]!.getAttribute("aria-current")).toBe("true");
  });

  it("announces a new customer message on other screens, once, and never on the inbox", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "Date"] });
    const router = await renderShellAt("/contacts");
    conversations = [
      { id: "conv_2", lastMessageAt: new Date(Date.now() + 1000).toISOString(), unreadCount: 1, lastMessageSnippet: "Is my order shipped?", contact: { name: "Ravi" } },
      { id: "conv_1", lastMessageAt: new Date(Date.now() + 2000).toISOString(), unreadCount: 3, contact: { name: "Meena" } },
    ];
    vi.setSystemTime(Date.now() + 5000);
    await act(async () => {
      vi.advanceTimersByTime(9000);
      await new Promise((r) => setTimeout(r, 0));
    });
    const toast = container.querySelector(".toast");
    expect(toast?.textContent).toContain("New Arattai Message");
    expect(toast?.textContent).toContain("Ravi");
    expect(toast?.textContent).not.toContain("Meena");
    expect(toast?.querySelector("a")?.getAttribute("href")).toBe("/inbox?c=conv_2");

    await act(async () => toast!.querySelector<HTMLButtonElement>("button")!.click());
    await act(async () => {
      vi.advanceTimersByTime(9000);
      await new Promise((r) => setTimeout(r, 0));
    });
    expect(container.querySelector(".toast")).toBeNull();

    const polls = () => vi.mocked(fetch).mock.calls.filter(([url]) => String(url).startsWith("/api/conversations")).length;
    await act(async () => router.navigate("/inbox"));
    const before = polls();
    await act(async () => {
      vi.advanceTimersByTime(27000);
      await new Promise((r) => setTimeout(r, 0));
    });
    expect(polls()).toBe(before);
  });
});
