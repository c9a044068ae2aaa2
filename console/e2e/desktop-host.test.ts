// The console inside the desktop host: detection, redirects of public-site paths, service
// calls through the host's native HTTP client, and the biometric card for a remembered account.
import { join } from "node:path";
import { type Browser, type BrowserContext, type Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchConsoleBrowser } from "./support/chromium";
import { FakeDesktopHost } from "./support/fake-desktop-host";
import {
  ensureScreenshotDir,
  serviceIsBuilt,
  startFakeEmailApi,
  startService,
  type FakeEmailApi,
  type RunningService,
} from "./support/service";

const USER = { name: "Kavya Iyer", email: "kavya@lotus-foods.in", workspace: "Lotus Foods", password: "Saffron-Market-31" };

describe.skipIf(!serviceIsBuilt())("console inside the desktop host", () => {
  let email: FakeEmailApi;
  let service: RunningService;
  let browser: Browser;
  let context: BrowserContext;
  let page: Page;
  let host: FakeDesktopHost;
  let shots: string;

  const shot = (name: string) => page.screenshot({ path: join(shots, `${name}.png`), fullPage: true });
  const alertText = () => page.getByRole("alert").textContent();

  beforeAll(async () => {
    shots = ensureScreenshotDir();
    email = await startFakeEmailApi();
    service = await startService(email.url);
    browser = await launchConsoleBrowser();
    context = await browser.newContext({ viewport: { width: 1360, height: 860 } });
    host = new FakeDesktopHost(service.origin);
    await host.attach(context);
    page = await context.newPage();
    page.setDefaultTimeout(15_000);
  });

  afterAll(async () => {
    await browser?.close();
    await service?.stop();
    await email?.close();
  });

  it("opens the sign-in screen from the start page, with the biometric option", async () => {
    await page.goto(`${service.origin}/`);
    await page.waitForURL("**/login");
    await expect.poll(() => page.getByText("Enable Touch ID for instant unlock").isVisible()).toBe(true);
    expect(await page.getByRole("link", { name: "Vornic" }).first().getAttribute("href")).toBe("/login");
  });

  it("sends every service call through the host's client and its own cookie jar", async () => {
    await page.goto(`${service.origin}/register`);
    await page.getByLabel("Full Name").fill(USER.name);
    await page.getByLabel("Work Email").fill(USER.email);
    await page.getByLabel("Company / Workspace Name").fill(USER.workspace);
    await page.getByLabel("Create Password").fill(USER.password);
    await page.getByRole("button", { name: "Create Workspace" }).click();
    await page.waitForURL("**/onboarding");

    expect(host.fetchedPaths()).toEqual(expect.arrayContaining(["/api/auth/me", "/api/auth/register"]));
    const pageOrigin = new URL(service.origin).origin;
    expect(host.calls.filter((c) => c.command === "http_fetch").every((c) => new URL(String(c.args.url)).origin !== pageOrigin)).toBe(true);
    expect(host.jar.has("vornic_session")).toBe(true);
    expect((await context.cookies(service.origin)).map((c) => c.name)).not.toContain("vornic_session");
    const register = host.calls.find((c) => c.command === "http_fetch" && String(c.args.url).endsWith("/api/auth/register"))!;
    expect(JSON.parse(Buffer.from(String(register.args.body), "base64").toString("utf8"))).toMatchObject({ email: USER.email, workspaceName: USER.workspace });
  });

  it("remembers the account at sign-in and sends public-site paths to the inbox", async () => {
    await page.goto(`${service.origin}/inbox`);
    await page.getByTitle("Sign Out").click();
    await page.waitForURL("**/login");
    expect(host.jar.has("vornic_session")).toBe(false);

    await page.getByLabel("Work Email").fill(USER.email);
    await page.getByLabel("Password", { exact: true }).fill(USER.password);
    await page.getByRole("button", { name: "Sign In to Workspace" }).click();
    await page.waitForURL("**/dashboard");
    const remembered = await page.evaluate(() => JSON.parse(localStorage.getItem("vornic_biometric_device_user") ?? "null"));
    expect(remembered).toMatchObject({ email: USER.email, name: USER.name, workspaceName: USER.workspace });
    expect(remembered.id).toMatch(/^usr_/);

    await page.goto(`${service.origin}/docs/api`);
    await page.waitForURL("**/inbox");
  });

  it("offers the biometric unlock for the remembered account, and never signs in with it alone", async () => {
    await page.getByTitle("Sign Out").click();
    await page.waitForURL("**/login");
    const unlock = page.getByRole("button", { name: "Unlock with Touch ID" });
    await expect.poll(() => unlock.isVisible()).toBe(true);
    await expect.poll(() => page.getByRole("heading", { name: `Welcome back, ${USER.name}` }).isVisible()).toBe(true);
    await expect.poll(() => page.getByText(`${USER.workspace} Workspace`).isVisible()).toBe(true);
    await shot("20-desktop-biometric-card");

    host.biometric = "cancel";
    await unlock.click();
    await expect.poll(() => unlock.isEnabled()).toBe(true);
    expect(await page.getByRole("alert").count()).toBe(0);

    host.biometric = "failure";
    await unlock.click();
    await expect.poll(alertText).toBe("Unable to authenticate with Touch ID.");
    expect(host.calls.filter((c) => c.command === "biometric_authenticate").map((c) => c.args.reason)).toEqual([
      "Unlock Vornic with Touch ID",
      "Unlock Vornic with Touch ID",
    ]);

    host.biometric = "success";
    await unlock.click();
    await expect.poll(() => page.getByRole("heading", { name: "Sign in to Vornic" }).isVisible()).toBe(true);
    expect(await page.getByLabel("Work Email").inputValue()).toBe(USER.email);
    expect(page.url()).toContain("/login");
    expect(host.jar.has("vornic_session")).toBe(false);
    await shot("21-desktop-password-after-unlock");
  });
});
