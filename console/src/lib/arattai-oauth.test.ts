import { describe, expect, it, vi } from "vitest";
import { authorizationDestination, authorizePath, OAuthLaunchError } from "./arattai-oauth";

describe("where the browser goes for Arattai consent", () => {
  it("a browser goes to the service route itself, which carries the session cookie", async () => {
    const fetcher = vi.fn();
    const destination = await authorizationDestination("1000.APP", "settings", fetcher, false);
    expect(destination).toBe(authorizePath("1000.APP", "settings"));
    expect(destination.startsWith("/api/arattai/oauth/authorize?clientId=1000.APP&")).toBe(true);
    expect(fetcher).not.toHaveBeenCalled();
  });

  it("the desktop host asks the route through its own client and goes to the consent page", async () => {
    const consent = "https://accounts.arattai.test/oauth/v2/auth?client_id=1000.APP&state=signed";
    const fetcher = vi.fn(async () => new Response(null, { status: 307, headers: { Location: consent } }));
    await expect(authorizationDestination(" 1000.APP ", "onboarding", fetcher, true)).resolves.toBe(consent);
    const [path, init] = fetcher.mock.calls[0] as unknown as [string, RequestInit];
    expect(path).toBe(authorizePath("1000.APP", "onboarding"));
    expect(init.redirect).toBe("manual");
  });

  it.each([
    [401, { error: "Unauthorized" }, "Unauthorized"],
    [400, { error: "Missing required query parameter: clientId" }, "Missing required query parameter: clientId"],
    [500, null, "Could not open the Arattai authorization page. Please try again."],
  ])("a refusal (%i) is the launch's error, with the service's sentence", async (status, body, text) => {
    const fetcher = async () => new Response(body ? JSON.stringify(body) : "oops", { status });
    const launch = authorizationDestination("1000.APP", "settings", fetcher, true);
    await expect(launch).rejects.toBeInstanceOf(OAuthLaunchError);
    await expect(launch).rejects.toThrow(text);
  });
});
