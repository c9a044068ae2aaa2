// The way into the console, end to end: the built console served by the real service,
// driven in Debian's Chromium, with a fake e-mail API receiving the service's e-mails.
import { join } from "node:path";
import { type Browser, type BrowserContext, type Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchConsoleBrowser } from "./support/chromium";
import {
  ensureScreenshotDir,
  linkInEmail,
  SERVICE_BINARY,
  serviceIsBuilt,
  startFakeEmailApi,
  startService,
  type FakeEmailApi,
  type RunningService,
} from "./support/service";
import { newTotpSecret, totpCode } from "./support/totp";

const built = serviceIsBuilt();
if (!built) console.log(`console e2e: skipped (no service binary at ${SERVICE_BINARY}; build it with make build)`);

const OWNER = { name: "Priya Raman", email: "priya.raman@acme-retail.in", workspace: "Acme Retail", password: "Harbour-Lights-42" };
const NEW_PASSWORD = "Monsoon-Ledger-77";
const AGENT = { name: "Arjun Mehta", email: "arjun.mehta@acme-retail.in", password: "agent-pass-9" };

describe.skipIf(!built)("account flow in the browser", () => {
  let email: FakeEmailApi;
  let service: RunningService;
  let browser: Browser;
  let owner: BrowserContext;
  let page: Page;
  let shots: string;
  const totpSecret = newTotpSecret();
  const recoveryCodes = ["VORNIC-7K2Q-M4PX", "VORNIC-3HDA-9ZLW", "VORNIC-Q8TN-5VRC", "VORNIC-B6YE-2JFK", "VORNIC-W1UG-8SMD", "VORNIC-N5XC-4HQB"];

  const shot = (name: string, target: Page = page) => target.screenshot({ path: join(shots, `${name}.png`), fullPage: true });

  async function signedInUser(target: Page = page): Promise<{ authenticated: boolean; user: Record<string, unknown> | null }> {
    return target.evaluate(async () => (await fetch("/api/auth/me", { credentials: "same-origin" })).json());
  }

  async function signOutFromShell() {
    await page.goto(`${service.origin}/inbox`);
    await page.getByTitle("Sign Out").click();
    await page.waitForURL("**/login");
    await expect.poll(async () => (await signedInUser()).authenticated).toBe(false);
  }

  async function fillPasswordForm(address: string, password: string) {
    await page.getByLabel("Work Email").fill(address);
    await page.getByLabel("Password", { exact: true }).fill(password);
    await page.getByRole("button", { name: "Sign In to Workspace" }).click();
  }

  /** Loads the console and moves to `path` the way its own links do, without a page load. */
  async function openInConsole(target: Page, path: string) {
    // The start page: unlike the sign-in screen it stays put for a signed-in visitor.
    await target.goto(`${service.origin}/`);
    await target.locator("#root .frame").waitFor();
    await target.evaluate((to) => {
      window.history.pushState({}, "", to);
      window.dispatchEvent(new PopStateEvent("popstate"));
    }, path);
    await target.waitForURL(`**${path}`);
  }

  beforeAll(async () => {
    shots = ensureScreenshotDir();
    email = await startFakeEmailApi();
    service = await startService(email.url);
    browser = await launchConsoleBrowser();
    owner = await browser.newContext({ viewport: { width: 1366, height: 860 } });
    page = await owner.newPage();
    page.setDefaultTimeout(15_000);
  });

  afterAll(async () => {
    await browser?.close();
    await service?.stop();
    await email?.close();
  });

  it("registers a company and lands signed in", async () => {
    await page.goto(`${service.origin}/register`);
    await expect.poll(() => page.getByRole("heading", { name: "Register Your Company" }).isVisible()).toBe(true);
    await shot("01-register");

    await page.getByRole("button", { name: "Create Workspace" }).click();
    await expect.poll(() => page.getByRole("alert").textContent()).toBe("Please fill out all required fields.");

    await page.getByLabel("Full Name").fill(OWNER.name);
    await page.getByLabel("Work Email").fill(OWNER.email);
    await page.getByLabel("Company / Workspace Name").fill(OWNER.workspace);
    await page.getByLabel("Create Password").fill(OWNER.password);
    await page.getByRole("button", { name: "Create Workspace" }).click();
    await page.waitForURL("**/onboarding");
    await shot("02-onboarding");

    const me = await signedInUser();
    expect(me.authenticated).toBe(true);
    expect(me.user).toMatchObject({ email: OWNER.email, name: OWNER.name, role: "OWNER", workspaceName: OWNER.workspace });

    await page.goto(`${service.origin}/inbox`);
    const sidebar = page.getByRole("navigation", { name: "Workspace navigation" });
    await expect.poll(() => sidebar.getByText(OWNER.workspace).first().isVisible()).toBe(true);
    await expect.poll(() => page.getByText("Arattai Business Account Not Connected:").isVisible()).toBe(true);
    await shot("03-inbox-shell");
  });

  it("signs out and back in with the password", async () => {
    await signOutFromShell();
    await shot("04-login");

    await fillPasswordForm(OWNER.email.toUpperCase(), OWNER.password);
    await page.waitForURL("**/dashboard");
    expect((await signedInUser()).user).toMatchObject({ email: OWNER.email });
    await expect.poll(() => page.getByRole("heading", { name: "Dashboard", exact: true }).isVisible()).toBe(true);
    await shot("05-dashboard");
  });

  it("refuses a wrong password with the service's sentence", async () => {
    await signOutFromShell();
    await page.getByRole("button", { name: "Sign In to Workspace" }).click();
    await expect.poll(() => page.getByRole("alert").textContent()).toBe("Please enter your email and password.");

    await fillPasswordForm(OWNER.email, "not-the-password");
    await expect.poll(() => page.getByRole("alert").textContent()).toBe("Invalid email or password. Please verify your credentials.");
    expect(page.url()).toContain("/login");
    await shot("06-login-wrong-password");
  });

  it("asks for the authenticator code of an account with two-factor on", async () => {
    await fillPasswordForm(OWNER.email, OWNER.password);
    await page.waitForURL("**/dashboard");
    const enabled = await page.evaluate(
      async ({ secret, codes, code }) => {
        const response = await fetch("/api/auth/me", {
          method: "PUT",
          headers: { "Content-Type": "application/json" },
          body: JSON.stringify({ twoFactorEnabled: true, twoFactorSecret: secret, twoFactorRecoveryCodes: codes, twoFactorCode: code }),
        });
        return { status: response.status, body: await response.json() };
      },
      { secret: totpSecret, codes: recoveryCodes, code: totpCode(totpSecret) },
    );
    expect(enabled.status).toBe(200);
    expect(await signedInUser()).toMatchObject({ user: { twoFactorEnabled: true } });

    await signOutFromShell();
    await fillPasswordForm(OWNER.email, OWNER.password);
    await expect.poll(() => page.getByRole("heading", { name: "Two-Factor Verification" }).isVisible()).toBe(true);
    await expect.poll(() => page.getByText(`Two-Factor Authentication is enabled on this account (${OWNER.email}).`).isVisible()).toBe(true);
    expect((await signedInUser()).authenticated).toBe(false);

    await page.getByRole("button", { name: "Verify & Sign In" }).click();
    await expect.poll(() => page.getByRole("alert").textContent()).toBe("Please enter the 6-digit verification code from your authenticator app.");
    const codeField = page.getByLabel("6-Digit Authenticator Code (TOTP)");
    await codeField.fill("12 34-56 7");
    expect(await codeField.inputValue()).toBe("123456");
    await shot("07-two-factor");

    await codeField.fill(totpCode(totpSecret));
    await page.getByRole("button", { name: "Verify & Sign In" }).click();
    await page.waitForURL("**/dashboard");
    expect((await signedInUser()).user).toMatchObject({ email: OWNER.email });
  });

  it("resets a forgotten password through the e-mailed link", async () => {
    await signOutFromShell();
    await page.getByRole("link", { name: "Forgot password?" }).click();
    await page.waitForURL("**/forgot-password");
    await page.getByLabel("Work Email").fill(OWNER.email);
    await shot("08-forgot-password");
    await page.getByRole("button", { name: "Send Reset Link" }).click();
    await expect.poll(() => page.getByRole("heading", { name: "Check your email" }).isVisible()).toBe(true);
    await expect.poll(() => page.getByText(`We sent a password reset link to ${OWNER.email}.`).isVisible()).toBe(true);
    expect(await page.getByRole("button", { name: /Resend email in \d+s/ }).isDisabled()).toBe(true);
    await shot("09-check-your-email");

    const message = await email.waitFor((m) => m.to.includes(OWNER.email) && /reset/i.test(m.subject));
    const link = linkInEmail(message.html, "/reset-password");
    expect(link, "the reset e-mail carries a reset link").toBeTruthy();
    expect(link!.startsWith(`${service.origin}/reset-password?`)).toBe(true);

    await page.goto(link!);
    await expect.poll(() => page.getByRole("heading", { name: "Set new password" }).isVisible()).toBe(true);
    await page.getByLabel("New Password").fill("short");
    await page.getByLabel("Confirm Password").fill("short");
    await page.getByRole("button", { name: "Reset Password" }).click();
    await expect.poll(() => page.getByRole("alert").textContent()).toBe("Password must be at least 8 characters long.");

    await page.getByLabel("New Password").fill(NEW_PASSWORD);
    await expect.poll(() => page.getByText("Strength: Strong").isVisible()).toBe(true);
    await page.getByLabel("Confirm Password").fill(NEW_PASSWORD);
    await shot("10-reset-password");
    await page.getByRole("button", { name: "Reset Password" }).click();
    await expect.poll(() => page.getByRole("heading", { name: "Password updated" }).isVisible()).toBe(true);
    await shot("11-password-updated");

    await page.goto(link!);
    await page.getByLabel("New Password").fill(NEW_PASSWORD);
    await page.getByLabel("Confirm Password").fill(NEW_PASSWORD);
    await page.getByRole("button", { name: "Reset Password" }).click();
    await expect.poll(() => page.getByRole("alert").textContent()).toBe("This password reset link has already been used. Please request a new link.");
  });

  it("signs in with the new password and a backup recovery code", async () => {
    await page.goto(`${service.origin}/login`);
    await fillPasswordForm(OWNER.email, OWNER.password);
    await expect.poll(() => page.getByRole("alert").textContent()).toBe("Invalid email or password. Please verify your credentials.");

    await page.getByLabel("Password", { exact: true }).fill(NEW_PASSWORD);
    await page.getByRole("button", { name: "Sign In to Workspace" }).click();
    await expect.poll(() => page.getByRole("heading", { name: "Two-Factor Verification" }).isVisible()).toBe(true);
    await page.getByRole("button", { name: "Use backup recovery code" }).click();
    const backup = page.getByLabel("Backup Recovery Code");
    await backup.fill(recoveryCodes[0]!.toLowerCase());
    expect(await backup.inputValue()).toBe(recoveryCodes[0]);
    await shot("12-backup-code");
    await page.getByRole("button", { name: "Verify & Sign In" }).click();
    await page.waitForURL("**/dashboard");
    expect((await signedInUser()).user).toMatchObject({ email: OWNER.email });
  });

  it("lets an invited agent join the workspace from a second browser", async () => {
    const me = await signedInUser();
    const workspaceId = String(me.user?.workspaceId ?? me.user?.activeOrgId ?? "");
    const invited = await owner.request.post(`${service.origin}/api/team`, {
      data: { name: AGENT.name, email: AGENT.email, role: "AGENT", workspaceId },
    });
    expect(invited.status()).toBe(200);
    const invitation = (await invited.json()) as { inviteLink?: string; emailDispatched?: boolean };
    expect(invitation.emailDispatched).toBe(true);
    const message = await email.waitFor((m) => m.to.includes(AGENT.email));
    const link = linkInEmail(message.html, "/invite/");
    expect(link).toBe(invitation.inviteLink);

    const agentContext = await browser.newContext({ viewport: { width: 1366, height: 860 } });
    try {
      const agent = await agentContext.newPage();
      agent.setDefaultTimeout(15_000);
      // The e-mailed link opens an invitation page served for /invite/{token}.
      await agent.goto(link!);
      await expect.poll(() => agent.getByRole("heading", { name: `Join ${OWNER.workspace}` }).isVisible()).toBe(true);

      // The console's own invitation screen, reached inside the console.
      await openInConsole(agent, new URL(link!).pathname);
      await expect.poll(() => agent.locator(".auth-card").getByRole("heading", { name: `Join ${OWNER.workspace}` }).isVisible()).toBe(true);
      await expect.poll(() => agent.getByText("Workspace Admin has invited you to join the team as Agent").isVisible()).toBe(true);
      expect(await agent.getByLabel("Your Full Name").inputValue()).toBe(AGENT.name);
      await shot("13-invitation", agent);

      await agent.getByLabel("Create a Password").fill(AGENT.password);
      await agent.getByLabel("Confirm Password").fill("different-pass");
      await agent.getByRole("button", { name: "Accept Invitation & Join Workspace" }).click();
      await expect.poll(() => agent.getByRole("alert").textContent()).toBe("Passwords do not match.");

      await agent.getByLabel("Confirm Password").fill(AGENT.password);
      await agent.getByRole("button", { name: "Accept Invitation & Join Workspace" }).click();
      await agent.waitForURL("**/inbox");
      const agentMe = await signedInUser(agent);
      expect(agentMe.user).toMatchObject({ email: AGENT.email, role: "AGENT", workspaceName: OWNER.workspace });

      const team = agent.getByText("Team & Roles");
      await expect.poll(() => team.isVisible()).toBe(true);
      expect(await agent.locator(".nav-item.disabled", { hasText: "Team & Roles" }).getAttribute("title")).toBe("Requires Tenant Admin Role");
      await shot("14-agent-inbox", agent);

      await openInConsole(agent, "/invite/not-a-real-token");
      await expect.poll(() => agent.getByRole("link", { name: "Return to Sign In" }).isVisible()).toBe(true);
      await shot("15-invitation-invalid", agent);
    } finally {
      await agentContext.close();
    }
  });
});
