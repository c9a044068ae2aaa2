// The team inbox end to end: the built console served by the real service, in Debian's
// Chromium, with customer messages and receipts posted to the service's signed webhook and a
// fake Arattai Business API receiving what agents send. The page clock is paused, so every
// refresh happens exactly when the test moves the clock.
import { join } from "node:path";
import { type Browser, type BrowserContext, type Page, type Request } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchConsoleBrowser } from "./support/chromium";
import { startFakeArattai, type FakeArattai } from "./support/fake-arattai";
import { connectedTenant, customerMessage, postArattaiEvent, receipt, storeQuery, type Customer, type Tenant } from "./support/inbox-harness";
import { parcelPng } from "./support/png";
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
if (!built) console.log(`inbox e2e: skipped (no service binary at ${SERVICE_BINARY}; build it with make build)`);

const OWNER = { name: "Priya Raman", email: "priya.raman@acme-retail.in", password: "Harbour-Lights-42", workspace: "Acme Retail" };
const ASHA: Customer = { id: "cust_asha_01", name: "Asha Verma", phone: "+919876543210" };
const RAVI: Customer = { id: "cust_ravi_02", name: "Ravi Kumar", phone: "+919812345678" };
const MEERA: Customer = { id: "cust_meera_03", name: "Meera Nair", phone: "+919845012345" };
const HOURS = "Our live desk is active Monday through Friday, 09:00 to 18:00 IST. We will attend to your inquiry shortly.";
const LIST_REFRESH_MS = 8500;
const HISTORY_REFRESH_MS = 5000;
const PNG = parcelPng();

describe.skipIf(!built)("team inbox in the browser", () => {
  let arattai: FakeArattai;
  let email: FakeEmailApi;
  let service: RunningService;
  let tenant: Tenant;
  let browser: Browser;
  let context: BrowserContext;
  let page: Page;
  let shots: string;
  const requests: Request[] = [];
  let inFlight = 0;
  /** Resolves once every request the page made has been answered. */
  const settled = () => expect.poll(() => inFlight).toBe(0);

  const listLoads = () => requests.filter((r) => r.method() === "GET" && /\/api\/conversations\?.*offset=0/.test(r.url())).length;
  const historyLoads = () => requests.filter((r) => r.method() === "GET" && /\/api\/conversations\/[^/]+\/messages\?/.test(r.url()) && !r.url().includes("before=")).length;
  const sendRequests = () => requests.filter((r) => r.method() === "POST" && r.url().endsWith("/api/messages/send"));
  const row = (name: string) => page.locator(".inbox-row", { hasText: name });
  const bubble = (text: string) => page.locator(".inbox-message", { hasText: text });
  const composer = () => page.getByRole("textbox", { name: /Message|Internal note/ });

  async function openConversation(name: string) {
    await row(name).click();
    await expect.poll(() => page.locator(".inbox-chat-header h2").textContent()).toBe(name);
    await expect.poll(() => page.locator(".inbox-history-empty[role=status]").count()).toBe(0);
  }

  async function conversationIdOf(customer: Customer): Promise<string> {
    return storeQuery(service.dbPath, `SELECT c.id FROM conversations c JOIN contacts k ON k.id = c.contact_id WHERE k.arattai_user_id = '${customer.id}'`);
  }

  beforeAll(async () => {
    shots = ensureScreenshotDir();
    arattai = await startFakeArattai();
    email = await startFakeEmailApi();
    service = await startService(email.url, { env: { ARATTAI_API_URL: arattai.url, ARATTAI_ACCOUNTS_URL: arattai.url } });
    tenant = await connectedTenant(service.origin, OWNER);
    browser = await launchConsoleBrowser();
    context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
    await context.addCookies([{ ...tenant.cookie, url: service.origin }]);
    page = await context.newPage();
    page.setDefaultTimeout(10_000);
    page.on("request", (r) => {
      requests.push(r);
      inFlight += 1;
    });
    page.on("requestfinished", () => (inFlight -= 1));
    page.on("requestfailed", () => (inFlight -= 1));
    await page.clock.install();
    await page.goto(`${service.origin}/inbox`);
    await page.clock.pauseAt(Date.now() + 1000);
  });

  afterAll(async () => {
    await browser?.close();
    await service?.stop();
    await arattai?.close();
    await email?.close();
  });

  it("shows a signed customer message in the list within one refresh", async () => {
    await expect.poll(() => page.getByText("Your Arattai Team Inbox is Ready").isVisible()).toBe(true);
    const answer = await postArattaiEvent(service.origin, tenant, "conversation", customerMessage(ASHA, "Hi! Is my order #4521 out for delivery?"));
    expect(answer.success).toBe(true);
    expect(await row(ASHA.name).count()).toBe(0);

    await page.clock.runFor(LIST_REFRESH_MS);
    await expect.poll(() => row(ASHA.name).isVisible()).toBe(true);
    await expect.poll(() => row(ASHA.name).textContent()).toContain("Is my order #4521 out for delivery?");
    // The first conversation is selected on its own and its history loaded.
    await expect.poll(() => bubble("Is my order #4521").isVisible()).toBe(true);
    expect(await page.locator(".inbox-countdown").textContent()).toMatch(/Window Timer: 4[78]h \d+m \d+s/);
  });

  it("sends the agent's reply to Arattai and swaps in the stored message", async () => {
    const text = "Hello Asha, it left our warehouse this morning.";
    await composer().fill(text);
    await composer().press("Enter");
    await expect.poll(() => bubble(text).isVisible()).toBe(true);
    expect(await composer().inputValue()).toBe("");

    const send = await arattai.waitForSend((s) => (s.body?.content as { body?: string } | undefined)?.body === text);
    expect(send.body).toMatchObject({ type: "text", user_id: ASHA.id });
    expect(send.headers["arattai-companyid"]).toBe(tenant.companyId);
    await expect.poll(() => bubble(text).getAttribute("data-status")).toBe("sent");
    expect(await bubble(text).textContent()).toContain("Sent to Arattai");
    expect(await bubble(text).getAttribute("data-message-id")).not.toMatch(/^m_/);
    expect(await row(ASHA.name).textContent()).toContain(text);

    // The next refresh brings the stored row, shown once.
    await page.clock.runFor(HISTORY_REFRESH_MS);
    await expect.poll(() => historyLoads()).toBeGreaterThan(1);
    expect(await bubble(text).count()).toBe(1);
  });

  it("turns the tick to delivered, then read, as receipts arrive", async () => {
    const text = "Hello Asha, it left our warehouse this morning.";
    const ack = arattai.sends().find((s) => (s.body?.content as { body?: string })?.body === text)!.ackKey!;
    expect(await bubble(text).getAttribute("data-arattai-id")).toBe(ack);

    await postArattaiEvent(service.origin, tenant, "conversation", receipt(ack, "delivered"));
    await page.clock.runFor(HISTORY_REFRESH_MS);
    await expect.poll(() => bubble(text).getAttribute("data-status")).toBe("delivered");
    expect(await bubble(text).textContent()).toContain("Delivered to recipient");
    expect(await bubble(text).locator(".inbox-tick").getAttribute("data-ticks")).toBe("2");

    await postArattaiEvent(service.origin, tenant, "conversation", receipt(ack, "read"));
    await page.clock.runFor(HISTORY_REFRESH_MS);
    await expect.poll(() => bubble(text).getAttribute("data-status")).toBe("read");
    expect(await bubble(text).textContent()).toContain("Seen by recipient");
  });

  it("keeps an internal note inside the workspace", async () => {
    const sendsBefore = arattai.sends().length;
    await page.getByRole("radio", { name: "Private Team Note" }).click();
    const note = "Customer is a repeat buyer, offer free shipping next time.";
    await composer().fill(note);
    await composer().press("Enter");
    await expect.poll(() => bubble(note).textContent()).toContain(`Private Agent Note • ${OWNER.name}`);
    await expect.poll(() => bubble(note).getAttribute("data-message-id")).toMatch(/^msg_note_/);

    await page.clock.runFor(HISTORY_REFRESH_MS);
    await expect.poll(() => historyLoads()).toBeGreaterThan(2);
    expect(await bubble(note).count()).toBe(1);
    expect(arattai.sends().length).toBe(sendsBefore);
    expect(storeQuery(service.dbPath, `SELECT type FROM messages WHERE content = '${note}'`)).toBe("NOTE");
    await page.getByRole("radio", { name: "Customer Reply" }).click();
  });

  it("inserts a canned response picked with a slash shortcut", async () => {
    await composer().fill("Thanks /ho");
    const menu = page.getByRole("dialog", { name: "Canned responses" });
    await expect.poll(() => menu.isVisible()).toBe(true);
    await expect.poll(() => menu.getByRole("option", { name: /\/hours/ }).isVisible()).toBe(true);
    await page.getByRole("option", { name: /\/hours/ }).hover();
    await page.screenshot({ path: join(shots, "inbox-slash-menu.png") });
    await composer().press("Enter");
    await expect.poll(() => composer().inputValue()).toBe(`Thanks ${HOURS}`);
    expect(await menu.count()).toBe(0);
    expect(sendRequests().some((r) => (r.postData() ?? "").includes(HOURS))).toBe(false);

    // A slash right after a letter opens nothing.
    await composer().fill("and/or");
    expect(await menu.count()).toBe(0);
    await composer().fill("");
  });

  it("uploads an attachment and sends it to Arattai as media", async () => {
    await page.locator('input[data-attach-kind="image"]').setInputFiles({ name: "parcel photo.png", mimeType: "image/png", buffer: PNG });
    const chip = page.getByLabel("Pending attachment");
    await expect.poll(() => chip.textContent()).toContain("parcel photo.png");
    expect(await chip.textContent()).toContain(`${(PNG.length / 1024).toFixed(1)} KB`);
    await composer().fill("Here is your parcel");
    await page.getByRole("button", { name: "Send", exact: true }).click();

    const send = await arattai.waitForSend((s) => s.body?.type === "image");
    const content = send.body?.content as { link: string; caption?: string };
    expect(content.caption).toBe("Here is your parcel");
    expect(content.link.startsWith(`${service.origin}/api/files/tenants/${tenant.workspaceId}/inbox/`)).toBe(true);
    const served = await fetch(content.link);
    expect(served.status).toBe(200);
    expect(Buffer.from(await served.arrayBuffer()).equals(PNG)).toBe(true);

    const image = bubble("Here is your parcel").locator("img");
    await expect.poll(() => image.getAttribute("src")).toMatch(/^\/api\/files\/tenants\/.+\.png$/);
    expect(await chip.count()).toBe(0);
  });

  it("quotes a customer message, and sends a location and quick replies from their dialogs", async () => {
    await page.locator(".inbox-message.in", { hasText: "Is my order #4521" }).getByRole("button", { name: "Quote Reply" }).click();
    await expect.poll(() => page.locator(".inbox-replying").textContent()).toContain(`Replying to ${ASHA.name}`);
    const answer = "Yes! Your tracking number is TRK-88231.";
    await composer().fill(answer);
    await composer().press("Enter");
    await arattai.waitForSend((s) => (s.body?.content as { body?: string } | undefined)?.body === answer);
    const quoted = bubble(answer).locator(".inbox-quoted");
    await expect.poll(() => quoted.textContent()).toContain("Is my order #4521");
    await quoted.click();
    await expect.poll(() => page.locator(".inbox-message.in", { hasText: "Is my order #4521" }).getAttribute("class")).toContain("ringing");

    await page.getByRole("button", { name: "Send Business Location" }).click();
    const location = page.getByRole("dialog", { name: "Send Business Location" });
    await location.getByLabel("Place Name").fill("Acme Retail Warehouse");
    await location.getByLabel("Address").fill("Plot 14, Sector 63, Noida");
    await location.getByRole("button", { name: "Send Location Pin" }).click();
    const pin = await arattai.waitForSend((s) => s.body?.type === "location");
    expect(pin.body?.content).toEqual({ latitude: "22.5726", longitude: "88.3639", name: "Acme Retail Warehouse", address: "Plot 14, Sector 63, Noida" });
    const card = bubble("Acme Retail Warehouse");
    await expect.poll(() => card.getAttribute("data-status")).toBe("sent");
    expect(await card.getByRole("link", { name: "Open in Google Maps →" }).getAttribute("href")).toBe("https://www.google.com/maps/search/?api=1&query=22.5726%2C88.3639");

    await page.getByRole("button", { name: "Send Quick Reply Options" }).click();
    const quick = page.getByRole("dialog", { name: "Send Quick Reply Options" });
    await quick.getByRole("textbox", { name: "Prompt" }).fill("How would you like to receive your order?");
    await quick.getByRole("textbox", { name: "Option 3" }).fill("Pick up at the warehouse");
    await quick.getByRole("button", { name: "Send Quick Replies" }).click();
    const question = await arattai.waitForSend((s) => s.body?.type === "quick_reply");
    expect((question.body?.content as { options: { label: string }[] }).options.map((o) => o.label)).toEqual(["Yes, confirm", "Request call back", "Pick up at the warehouse"]);
    await expect.poll(() => bubble("How would you like to receive").locator(".inbox-pills li").allTextContents()).toEqual(["Yes, confirm", "Request call back", "Pick up at the warehouse"]);
  });

  it("reacts, pins and hides messages in this browser only", async () => {
    const target = bubble("Hello Asha, it left our warehouse");
    const sendsBefore = sendRequests().length;
    await target.getByRole("button", { name: "Message actions" }).click();
    await target.getByRole("button", { name: "React 👍" }).click();
    await expect.poll(() => target.locator(".inbox-reactions").textContent()).toBe("👍");
    await target.getByRole("button", { name: "Message actions" }).click();
    await target.getByRole("menuitem", { name: "Pin Message" }).click();
    await expect.poll(() => page.getByRole("region", { name: "Pinned message" }).textContent()).toContain("Hello Asha, it left our warehouse");
    expect(await page.evaluate(() => localStorage.getItem("vornic_pinned_messages"))).toContain(await target.getAttribute("data-message-id"));

    // A refresh keeps the reaction; a message hidden from view comes back with the next one.
    await page.clock.runFor(HISTORY_REFRESH_MS);
    await expect.poll(() => historyLoads()).toBeGreaterThan(4);
    expect(await target.locator(".inbox-reactions").textContent()).toBe("👍");
    const hidden = bubble("Here is your parcel");
    await hidden.getByRole("button", { name: "Message actions" }).click();
    await hidden.getByRole("menuitem", { name: "Delete" }).click();
    await expect.poll(() => hidden.count()).toBe(0);
    await page.clock.runFor(HISTORY_REFRESH_MS);
    await expect.poll(() => hidden.count()).toBe(1);
    expect(sendRequests().length).toBe(sendsBefore);
  });

  it("blocks free text on an expired window without a request, and still sends a template", async () => {
    const conversationId = await conversationIdOf(ASHA);
    storeQuery(service.dbPath, `UPDATE conversations SET session_expires_at = strftime('%s','now') - 60 WHERE id = '${conversationId}'`);
    const now = Math.floor(Date.now() / 1000);
    storeQuery(
      service.dbPath,
      `INSERT INTO templates (id, workspace_id, arattai_template_id, name, category, language, status, body_text, variables, components, created_at, updated_at)
       VALUES ('tpl_e2e_1', '${tenant.workspaceId}', 'art_e2e_1', 'order_update', 'TRANSACTIONAL', 'en', 'APPROVED', 'Your order is ready for pickup.', '[]', '[]', ${now}, ${now})`,
    );
    // Until the template routes exist the list comes from the stored row; the send below is real.
    const listed = await fetch(`${service.origin}/api/templates?workspaceId=${tenant.workspaceId}`, { headers: { Cookie: `${tenant.cookie.name}=${tenant.cookie.value}` } });
    if (listed.status === 404) {
      await page.route("**/api/templates?*", (route) =>
        route.fulfill({
          json: { success: true, templates: [{ id: "tpl_e2e_1", name: "order_update", status: "APPROVED", bodyText: "Your order is ready for pickup." }] },
        }),
      );
    }

    await page.clock.runFor(LIST_REFRESH_MS);
    await expect.poll(() => page.locator(".inbox-countdown").textContent()).toBe("Window Expired • Template Required");
    await expect.poll(() => row(ASHA.name).textContent()).toContain("Expired");

    const before = sendRequests().length;
    await composer().fill("Are you still there?");
    await composer().press("Enter");
    const banner = page.getByRole("alert");
    await expect.poll(() => banner.textContent()).toContain("The customer message window has expired. Standard text is locked. Please send an approved Arattai template.");
    expect(await composer().inputValue()).toBe("Are you still there?");
    expect(sendRequests().length).toBe(before);
    expect(await bubble("Are you still there?").count()).toBe(0);

    await page.getByRole("button", { name: "Select Approved Template (HSM)" }).click();
    const picker = page.getByRole("dialog", { name: "Select Arattai HSM Template" });
    await picker.getByRole("button", { name: "Send This Template" }).click();
    const send = await arattai.waitForSend((s) => s.body?.type === "template");
    expect(send.body).toMatchObject({ template: { name: "order_update" } });
    await expect.poll(() => bubble("Your order is ready for pickup.").getAttribute("data-status")).toBe("sent");
    expect(await bubble("Your order is ready for pickup.").textContent()).toContain("Approved Template");
    await composer().fill("");
    await page.unroute("**/api/templates?*");
  });

  it("keeps the reading position while paging up a 200-message history", async () => {
    for (let i = 1; i <= 200; i += 1) {
      await postArattaiEvent(service.origin, tenant, "conversation", customerMessage(RAVI, `Ravi history message ${i}`));
    }
    await page.clock.runFor(LIST_REFRESH_MS);
    await expect.poll(() => row(RAVI.name).isVisible()).toBe(true);
    await openConversation(RAVI.name);
    const history = page.locator(".inbox-history");
    const bubbles = history.locator(".inbox-message");
    await expect.poll(() => bubbles.count()).toBe(30);

    for (let pageNumber = 2; pageNumber <= 7; pageNumber += 1) {
      // Scroll to the top and note where the top message is, before the older page arrives.
      const anchor = await history.evaluate((el) => {
        el.scrollTo({ top: 0 });
        const top = el.querySelector<HTMLElement>(".inbox-message")!;
        return { id: top.dataset.messageId!, y: top.getBoundingClientRect().top };
      });
      await expect.poll(() => bubbles.count()).toBe(Math.min(200, pageNumber * 30));
      const y = await history.evaluate((el, id) => {
        const same = Array.from(el.querySelectorAll<HTMLElement>(".inbox-message")).find((m) => m.dataset.messageId === id)!;
        return same.getBoundingClientRect().top;
      }, anchor.id);
      expect(Math.abs(y - anchor.y)).toBeLessThanOrEqual(1);
    }
    await history.evaluate((el) => el.scrollTo({ top: 0 }));
    await expect.poll(() => page.getByText("Beginning of conversation history").isVisible()).toBe(true);
    const texts = await bubbles.locator(".inbox-text").allTextContents();
    expect(texts).toHaveLength(200);
    expect(new Set(texts).size).toBe(200);
  });

  it("holds the refresh cadence: the list every 8.5 s, the open history every 5 s", async () => {
    // A fresh load starts both timers at the same paused instant.
    await page.goto(`${service.origin}/inbox?c=${await conversationIdOf(RAVI)}`);
    await expect.poll(() => bubble("Ravi history message").first().isVisible()).toBe(true);
    await page.waitForTimeout(200);
    const lists = listLoads();
    const histories = historyLoads();
    const step = async (ms: number, list: number, history: number) => {
      await page.clock.runFor(ms);
      await expect.poll(() => listLoads()).toBe(lists + list);
      await expect.poll(() => historyLoads()).toBe(histories + history);
      await settled();
    };
    await step(4900, 0, 0);
    await step(100, 0, 1); // 5 s
    await step(3400, 0, 1); // 8.4 s
    await step(100, 1, 1); // 8.5 s
    await step(1500, 1, 2); // 10 s
    await step(7500, 2, 3); // 17.5 s: lists at 8.5 and 17; histories at 5, 10, 15
    // Focus brings both at once, without waiting for the timers.
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await expect.poll(() => listLoads()).toBe(lists + 3);
    await expect.poll(() => historyLoads()).toBe(histories + 4);
  });

  it("opens the conversation a deep link names", async () => {
    await postArattaiEvent(service.origin, tenant, "conversation", customerMessage(MEERA, "Do you ship to Kochi?"));
    const id = await conversationIdOf(MEERA);
    for (const query of [`c=${id}`, `conversationId=${id}`]) {
      await page.goto(`${service.origin}/inbox?${query}`);
      await expect.poll(() => page.locator(".inbox-chat-header h2").textContent()).toBe(MEERA.name);
      await expect.poll(() => bubble("Do you ship to Kochi?").isVisible()).toBe(true);
    }
  });

  it("refuses a reply locally when the workspace is not connected", async () => {
    const other = await browser.newContext({ viewport: { width: 1440, height: 900 } });
    try {
      const registered = await fetch(`${service.origin}/api/auth/register`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ name: "Kiran Shah", email: "kiran@unplugged.test", password: "Unplugged-Desk-7", workspaceName: "Unplugged Store" }),
      });
      const cookie = registered.headers.getSetCookie().map((c) => c.split(";")[0]).find((c) => c.startsWith("vornic_session="))!;
      const started = await fetch(`${service.origin}/api/conversations`, {
        method: "POST",
        headers: { "Content-Type": "application/json", Cookie: cookie },
        body: JSON.stringify({ phoneNumber: "+919900011122", customerName: "Walk-in Customer" }),
      });
      expect(started.status).toBe(200);
      await other.addCookies([{ name: "vornic_session", value: cookie.slice("vornic_session=".length), url: service.origin }]);
      const tab = await other.newPage();
      const sent: Request[] = [];
      tab.on("request", (r) => r.url().endsWith("/api/messages/send") && sent.push(r));
      await tab.goto(`${service.origin}/inbox`);
      const box = tab.getByRole("textbox", { name: "Message" });
      await box.fill("Your table is booked for 8 pm.");
      await box.press("Enter");
      await expect.poll(() => tab.getByRole("alert").textContent()).toContain("Arattai account is not connected.");
      await expect.poll(() => tab.getByRole("link", { name: "Channel Settings →" }).isVisible()).toBe(true);
      await expect.poll(() => tab.locator(".inbox-message", { hasText: "Your table is booked" }).textContent()).toContain("Failed to deliver");
      expect(sent).toHaveLength(0);
    } finally {
      await other.close();
    }
  });

  it("shows the inbox with real data in light and dark", async () => {
    await postArattaiEvent(service.origin, tenant, "conversation", customerMessage(MEERA, "Also, can I pay cash on delivery?"));
    await postArattaiEvent(service.origin, tenant, "conversation", customerMessage(ASHA, "Thank you! I will pick it up tomorrow morning."));
    await page.goto(`${service.origin}/inbox?c=${await conversationIdOf(ASHA)}`);
    await expect.poll(() => bubble("I will pick it up tomorrow").isVisible()).toBe(true);
    await expect.poll(() => row(MEERA.name).locator(".inbox-unread").textContent()).toBe("1");
    await page.screenshot({ path: join(shots, "inbox-light.png") });
    await page.getByTitle("Dark Mode").click();
    await expect.poll(() => page.evaluate(() => document.documentElement.classList.contains("dark"))).toBe(true);
    await page.screenshot({ path: join(shots, "inbox-dark.png") });
    await page.getByTitle("Light Mode").click();
  });
});
