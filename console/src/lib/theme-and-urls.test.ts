import { afterEach, describe, expect, it } from "vitest";
import { applyResolvedTheme, parseThemeSetting, resolveTheme } from "./theme";
import { safeUrl } from "./safe-url";

describe("colour theme", () => {
  it.each([
    ["dark", "dark"],
    ["system", "system"],
    ["light", "light"],
    [null, "light"],
    ["purple", "light"],
  ])("stored %s reads as %s", (stored, setting) => {
    expect(parseThemeSetting(stored)).toBe(setting);
  });

  it("resolves system from the operating system's preference", () => {
    expect(resolveTheme("system", true)).toBe("dark");
    expect(resolveTheme("system", false)).toBe("light");
    expect(resolveTheme("dark", false)).toBe("dark");
  });

  it("replaces the other class and sets the colour scheme", () => {
    document.documentElement.className = "light";
    applyResolvedTheme("dark");
    expect(document.documentElement.classList.contains("dark")).toBe(true);
    expect(document.documentElement.classList.contains("light")).toBe(false);
    expect(document.documentElement.style.colorScheme).toBe("dark");
  });
});

describe("safe addresses", () => {
  afterEach(() => {
    delete (window as unknown as Record<string, unknown>).__VORNIC_IPC__;
  });

  it.each([
    ["https://cdn.acme.in/logo.png", "https://cdn.acme.in/logo.png"],
    ["http://acme.in/a", "http://acme.in/a"],
    ["/api/files/tenants/ws_1/avatars/a.png", "/api/files/tenants/ws_1/avatars/a.png"],
    ["javascript:alert(1)", null],
    ["JaVaScRiPt:alert(1)", null],
    ["data:image/svg+xml,<svg/>", null],
    ["//evil.test/x.png", null],
    ["/\\evil.test/x.png", null],
    ["java\tscript:alert(1)", null],
    ["", null],
    [42, null],
  ])("%s", (value, expected) => {
    expect(safeUrl(value)).toBe(expected);
  });

  it("makes service addresses absolute inside the desktop host", () => {
    (window as unknown as Record<string, unknown>).__VORNIC_IPC__ = { invoke: async () => null };
    expect(safeUrl("/api/files/a.png")).toBe("https://app.example.test/api/files/a.png");
    expect(safeUrl("/inbox")).toBe("/inbox");
  });
});
