// From registration to a connected inbox, end to end: the built console served by the real
// service, driven in Debian's Chromium, with fake Arattai Business API and accounts servers.
import { join } from "node:path";
import { type Browser, type Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchConsoleBrowser } from "./support/chromium";
import { startFakeArattai, type FakeArattai } from "./support/fake-arattai-channel";
import {
  ensureScreenshotDir,
  SERVICE_BINARY,
  serviceIsBuilt,
  startFakeEmailApi,
  startService,
  type FakeEmailApi,
  type RunningService,
} from "./support/service";

const built = serviceIsBuilt();
if (!built) console.log(`console e2e: skipped (no service binary at ${SERVICE_BINARY}; build it with make build)`);

const SCOPES = [
  "ArattaiBusiness.messages.CREATE",
  "ArattaiBusiness.miniapps.READ",
  "ArattaiBusiness.miniapps.CREATE",
  "ArattaiBusiness.miniapps.UPDATE",
  "ArattaiBusiness.miniapps.DELETE",
  "ArattaiBusiness.customerdata.READ",
  "ArattaiBusiness.customerdata.DELETE",
  ...["companies", "businesses", "phonenumbers", "messagetemplates", "webhooks"].flatMap((r) =>
    ["READ", "CREATE", "UPDATE", "DELETE"].map((a) => `ArattaiBusiness.${r}.${a}`),
  ),
].join(",");

const INDIA = "UTC+05:30 (India Standard Time — New Delhi, Mumbai, Kolkata, Chennai, Bengaluru, Colombo)";

describe.skipIf(!built)("onboarding wizard in the browser", () => {
  let email: FakeEmailApi;
  let arattai: FakeArattai;
  let service: RunningService;
  let browser: Browser;
  let shots: string;

  const shot = (page: Page, name: string) => page.screenshot({ path: join(shots, `onboarding-${name}.png`), fullPage: true });

  async function serviceJson(page: Page, path: string): Promise<Record<string, any>> {
    return page.evaluate(async (p) => (await fetch(p, { credentials: "same-origin" })).json(), path);
  }

  async function registerAndOpenWizard(owner: { name: string; email: string; workspace: string }): Promise<Page> {
    const context = await browser.newContext({ viewport: { width: 1366, height: 900 } });
    const page = await context.newPage();
    page.setDefaultTimeout(10_000);
    await page.goto(`${service.origin}/register`);
    await page.getByLabel("Full Name").fill(owner.name);
    await page.getByLabel("Work Email").fill(owner.email);
    await page.getByLabel("Company / Workspace Name").fill(owner.workspace);
    await page.getByLabel("Create Password").fill("Harbour-Lights-42");
    await page.getByRole("button", { name: "Create Workspace" }).click();
    await page.waitForURL("**/onboarding");
    await page.getByRole("heading", { name: "Register Your Company Details" }).waitFor();
    return page;
  }

  const stepTwoHeading = (page: Page) => page.getByRole("heading", { name: "Connect your Arattai Business Account" });

  beforeAll(async () => {
    shots = ensureScreenshotDir();
    email = await startFakeEmailApi();
    arattai = await startFakeArattai();
    service = await startService(email.url, {
      env: {
        ARATTAI_API_URL: arattai.apiUrl,
        ARATTAI_ACCOUNTS_URL: arattai.accountsUrl,
        ARATTAI_PORTAL_URL: "https://business.arattai.test",
      },
    });
    browser = await launchConsoleBrowser();
  });

  afterAll(async () => {
    await browser?.close();
    await service?.stop();
    await arattai?.close();
    await email?.close();
  });

  it("takes a new owner from registration through the company and channel steps to the inbox", async () => {
    const page = await registerAndOpenWizard({ name: "Priya Raman", email: "priya@acme-retail.in", workspace: "Acme Retail" });

    // Step 1, prefilled from the registration.
    await expect.poll(() => page.getByLabel("Company / Organization Name *").inputValue()).toBe("Acme Retail");
    expect(await page.getByLabel("Official Website URL").inputValue()).toBe("https://acme-retail.in");
    expect(await page.getByLabel("Primary Customer Support Email").inputValue()).toBe("priya@acme-retail.in");
    await page.getByLabel("Legal Entity / Registered Business Name").fill("Acme Retail Private Limited");
    await page.getByLabel("Business Industry / Category").selectOption("Retail & Department Stores");
    await page.getByLabel("Primary Operating Timezone").selectOption(INDIA);
    await shot(page, "01-company");
    await page.getByRole("button", { name: "Submit Company Details & Continue →" }).click();
    await stepTwoHeading(page).waitFor();

    const brand = (await serviceJson(page, "/api/brand")).brandProfile;
    expect(brand).toMatchObject({
      businessName: "Acme Retail",
      legalEntityName: "Acme Retail Private Limited",
      category: "Retail & Department Stores",
      timeZone: INDIA,
      websiteUrl: "https://acme-retail.in",
      privacyUrl: "https://acme-retail.in/privacy",
      supportEmail: "priya@acme-retail.in",
      arattaiDisplayName: "Acme Retail",
    });

    // Step 2: the receivers are built from the service's origin.
    await page.getByRole("tab", { name: "2. Webhooks (All 5 Categories)" }).click();
    for (const group of ["conversation", "promotional", "transactional", "authentication", "miniapps"]) {
      await page.getByText(`${service.origin}/api/webhooks/arattai/${group}`, { exact: true }).waitFor();
    }
    await page.getByRole("tab", { name: "1. API Client (Api console)" }).click();
    await page.getByText(`${service.origin}/settings/arattai`, { exact: true }).waitFor();

    const secret = "acme-client-secret-0123456789abcdef";
    await page.getByLabel("Arattai Business Phone Number (E.164 Format)").fill("+91 98765-43210");
    await page.getByLabel("Arattai Client ID (App ID)").fill("ArattaiBusiness.1000.UNKNOWN");
    await page.getByLabel("Arattai Client Secret", { exact: true }).fill(secret);
    await page.getByLabel("Webhook Shared Secret — Conversation Webhook (Optional / Recommended)").fill("whsec-acme-conversation");

    // A reload keeps the step and the typed fields, never the secrets.
    await expect.poll(() => page.evaluate(() => localStorage.getItem("vornic_onboarding_draft") ?? "")).toContain("UNKNOWN");
    await page.reload();
    await stepTwoHeading(page).waitFor();
    expect(await page.getByLabel("Arattai Business Phone Number (E.164 Format)").inputValue()).toBe("+91 98765-43210");
    expect(await page.getByLabel("Arattai Client ID (App ID)").inputValue()).toBe("ArattaiBusiness.1000.UNKNOWN");
    expect(await page.getByLabel("Arattai Client Secret", { exact: true }).inputValue()).toBe("");
    const stored = await page.evaluate(() => JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage }));
    expect(stored).not.toContain(secret);
    expect(stored).not.toContain("whsec-acme");
    await shot(page, "02-channel-after-reload");

    // The service's probe is refused by Arattai for an unknown client; a known one is accepted.
    await page.getByLabel("Arattai Client Secret", { exact: true }).fill(secret);
    await page.getByRole("button", { name: "Save & Continue", exact: true }).click();
    await expect.poll(() => page.getByRole("alert").textContent()).toContain("Arattai company not found (404)");
    await page.getByRole("button", { name: "Save & Continue Anyway" }).waitFor();
    await shot(page, "03-channel-refused");

    arattai.knownCompanies.add("ArattaiBusiness.1000.ACMERETAIL");
    await page.getByLabel("Arattai Client ID (App ID)").fill("ArattaiBusiness.1000.ACMERETAIL");
    await page.getByRole("button", { name: "Save & Continue", exact: true }).click();
    await page.getByRole("heading", { name: "Workspace Summary" }).waitFor();
    const probe = arattai.apiCalls.filter((c) => c.path === "/api/v1/businesses").at(-1)!;
    expect(probe.headers.authorization).toBe(`Bearer ${secret}`);
    expect(probe.headers["arattai-companyid"]).toBe("ArattaiBusiness.1000.ACMERETAIL");

    const credentials = (await serviceJson(page, "/api/arattai/credentials")).credentials;
    expect(credentials).toMatchObject({ companyId: "ArattaiBusiness.1000.ACMERETAIL", phoneNumber: "+919876543210", webhookVerified: true });
    expect(JSON.stringify(credentials)).not.toContain(secret);

    // Step 3 and the launch.
    const summary = page.locator(".summary-list");
    await expect.poll(() => summary.textContent()).toContain("Connected Arattai Number:+919876543210");
    expect(await summary.textContent()).toContain("Inbound Webhook:Active • HMAC-SHA256");
    expect(await summary.textContent()).toContain("Country & Timezone:India / UTC+05:30");
    await page.getByRole("button", { name: "Authorize OAuth Now →" }).waitFor();
    await shot(page, "04-summary");
    await page.getByRole("button", { name: "Launch Shared Team Inbox →" }).click();
    await page.waitForURL("**/inbox");
    await page.getByRole("navigation", { name: "Workspace navigation" }).waitFor();
    expect(await page.getByText("Arattai Business Account Not Connected:").count()).toBe(0);
    expect(await page.evaluate(() => localStorage.getItem("vornic_onboarding_draft"))).toBeNull();
    await shot(page, "05-inbox");
    await page.context().close();
  });

  it("authorises with OAuth through the accounts server and comes back connected", async () => {
    const page = await registerAndOpenWizard({ name: "Arjun Mehta", email: "arjun@bayleaf.test", workspace: "Bayleaf Foods" });
    await page.getByRole("button", { name: "Submit Company Details & Continue →" }).click();
    await stepTwoHeading(page).waitFor();

    const clientId = "ArattaiBusiness.1000.BAYLEAF";
    const secret = "bayleaf-client-secret-9876543210";
    await page.getByLabel("Arattai Business Phone Number (E.164 Format)").fill("+91 91234 56789");
    await page.getByLabel("Arattai Client ID (App ID)").fill(clientId);
    await page.getByLabel("Arattai Client Secret", { exact: true }).fill(secret);
    const secretsSeen: string[] = [];
    page.on("framenavigated", async (frame) => {
      if (frame !== page.mainFrame()) return;
      try {
        secretsSeen.push(await page.evaluate(() => JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage })));
      } catch {
        // the page moved on before it could be read
      }
    });
    await page.getByRole("button", { name: "Authorize with Arattai (OAuth 2.0) →" }).click();
    await page.waitForURL("**/onboarding?step=3&oauth=connected");

    // The consent page was asked with exactly these parameters, in this order.
    const consent = arattai.accountsCalls.find((c) => c.path === "/oauth/v2/auth")!;
    const query = [...new URLSearchParams(consent.query)];
    expect(query.map(([key]) => key)).toEqual(["response_type", "client_id", "scope", "redirect_uri", "access_type", "tenant", "state"]);
    expect(Object.fromEntries(query)).toMatchObject({
      response_type: "code",
      client_id: clientId,
      scope: SCOPES,
      redirect_uri: `${service.origin}/settings/arattai`,
      access_type: "offline",
      tenant: "arattaibusiness",
    });
    expect(Object.fromEntries(query).state).toMatch(/^onboarding\.\d+\.[0-9a-f]+\.[A-Za-z0-9_-]+$/);

    // The exchange used the secret the service stored; the browser never kept it.
    const exchange = new URLSearchParams(arattai.accountsCalls.find((c) => c.path === "/oauth/v2/token")!.body);
    expect(Object.fromEntries(exchange)).toEqual({
      grant_type: "authorization_code",
      code: arattai.code,
      client_id: clientId,
      client_secret: secret,
      redirect_uri: `${service.origin}/settings/arattai`,
    });
    for (const seen of secretsSeen) expect(seen).not.toContain(secret);
    expect(await page.evaluate(() => sessionStorage.getItem("vornic_arattai_client_id"))).toBeNull();
    expect(await page.evaluate(() => localStorage.getItem("vornic_onboarding_oauth"))).toBeNull();

    const summary = page.locator(".summary-list");
    await expect.poll(() => summary.textContent()).toContain("Outbound OAuth 2.0:Active & Auto-Refreshing");
    const credentials = (await serviceJson(page, "/api/arattai/credentials")).credentials;
    expect(credentials.oauthClientId).toBe(clientId);
    expect(credentials.refreshTokenEncrypted).not.toBeNull();
    expect(credentials.tokenExpiresAt).not.toBeNull();
    await shot(page, "06-oauth-connected");

    await page.getByRole("button", { name: "Launch Shared Team Inbox →" }).click();
    await page.waitForURL("**/inbox");
    expect(await page.getByText("Arattai Business Account Not Connected:").count()).toBe(0);
    await page.context().close();
  });
});
