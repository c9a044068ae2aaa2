// The inbox's end-to-end set-up on top of the shared service start (./service): a registered
// owner whose workspace is connected to the fake Arattai with typed keys, and helpers that post
// signed Arattai events to the service's webhook route.
import { execFileSync } from "node:child_process";
import { createHmac } from "node:crypto";

/** Runs one statement against the store file with the sqlite3 shell; answers its output. */
export function storeQuery(dbPath: string, sql: string): string {
  return execFileSync("sqlite3", ["-cmd", ".timeout 5000", dbPath, sql], { encoding: "utf8" }).trim();
}

export interface Tenant {
  cookie: { name: string; value: string };
  workspaceId: string;
  name: string;
  email: string;
  companyId: string;
  businessNumber: string;
  sharedSecret: string;
}

async function api(origin: string, path: string, method: string, body: unknown, cookie?: string): Promise<{ status: number; data: Record<string, unknown>; setCookies: string[] }> {
  const response = await fetch(`${origin}${path}`, {
    method,
    headers: { "Content-Type": "application/json", Accept: "application/json", ...(cookie ? { Cookie: cookie } : {}) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  let data: Record<string, unknown> = {};
  try {
    data = (await response.json()) as Record<string, unknown>;
  } catch {
    data = {};
  }
  return { status: response.status, data, setCookies: response.headers.getSetCookie() };
}

/** Registers an owner with a new workspace and connects it to the fake Arattai with typed keys. */
export async function connectedTenant(origin: string, owner: { name: string; email: string; password: string; workspace: string }): Promise<Tenant> {
  const registered = await api(origin, "/api/auth/register", "POST", { name: owner.name, email: owner.email, password: owner.password, workspaceName: owner.workspace });
  if (registered.status >= 300) throw new Error(`registration failed: ${registered.status} ${JSON.stringify(registered.data)}`);
  const session = registered.setCookies.map((c) => c.split(";")[0]).find((c) => c.startsWith("vornic_session="));
  if (!session) throw new Error("registration issued no session cookie");
  const cookieHeader = session;
  const me = await api(origin, "/api/auth/me", "GET", undefined, cookieHeader);
  const user = (me.data.user ?? {}) as Record<string, unknown>;
  const workspaceId = String(user.workspaceId ?? "");
  if (!workspaceId) throw new Error(`no workspace for the new owner: ${JSON.stringify(me.data)}`);

  const tenant = {
    companyId: "cmp_e2e_acme",
    businessNumber: "+919800000001",
    sharedSecret: "whsec_e2e_0123456789abcdef",
  };
  const saved = await api(
    origin,
    "/api/arattai/credentials",
    "POST",
    {
      workspaceId,
      companyId: tenant.companyId,
      accessToken: "e2e-access-token",
      primarySecret: tenant.sharedSecret,
      phoneNumber: tenant.businessNumber,
      businessName: owner.workspace,
    },
    cookieHeader,
  );
  if (saved.status >= 300) throw new Error(`saving the channel keys failed: ${saved.status} ${JSON.stringify(saved.data)}`);
  const separator = session.indexOf("=");
  return {
    cookie: { name: session.slice(0, separator), value: session.slice(separator + 1) },
    workspaceId,
    name: owner.name,
    email: owner.email,
    ...tenant,
  };
}

/** Posts an Arattai event, signed with the workspace's shared secret as Arattai signs it. */
export async function postArattaiEvent(origin: string, tenant: Tenant, group: string, event: Record<string, unknown>): Promise<Record<string, unknown>> {
  const raw = JSON.stringify({ company_id: tenant.companyId, businessnumber_id: tenant.businessNumber, ...event });
  const signature = createHmac("sha256", tenant.sharedSecret).update(raw).digest("hex");
  const response = await fetch(`${origin}/api/webhooks/arattai/${group}`, {
    method: "POST",
    headers: { "Content-Type": "application/json", "x-arattai-signature": `sha256=${signature}` },
    body: raw,
  });
  const data = (await response.json().catch(() => ({}))) as Record<string, unknown>;
  if (response.status !== 200) throw new Error(`webhook answered ${response.status}: ${JSON.stringify(data)}`);
  return data;
}

export interface Customer {
  id: string;
  name: string;
  phone: string;
}

let inboundCounter = 0;

/** A customer message as Arattai posts it to the conversation group. */
export function customerMessage(customer: Customer, text: string, extra: Record<string, unknown> = {}): Record<string, unknown> {
  inboundCounter += 1;
  return {
    event: "chat.message.received",
    entity: {
      ack_key: `in_${Date.now()}_${inboundCounter}`,
      type: "text",
      content: text,
      user: { id: customer.id, phone_number: customer.phone, name: customer.name },
      ...extra,
    },
  };
}

export function receipt(ackKey: string, status: "delivered" | "read"): Record<string, unknown> {
  return { event: `chat.message.${status}`, entity: { ack_key: ackKey } };
}
