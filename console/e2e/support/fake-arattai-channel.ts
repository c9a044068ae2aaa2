// Fake Arattai peers on loopback: the Business API (the service's onboarding probe, business
// numbers, profile updates) and the accounts server (the consent page, which at once sends the
// browser back with a code, and the token endpoint). Both record what they receive.
import http from "node:http";
import type { AddressInfo } from "node:net";

export interface RecordedCall {
  method: string;
  path: string;
  /** The raw query string, without "?". */
  query: string;
  headers: http.IncomingHttpHeaders;
  body: string;
}

export interface FakeArattai {
  apiUrl: string;
  accountsUrl: string;
  /** Company ids (client ids) the Business API knows; others are answered 404. */
  knownCompanies: Set<string>;
  apiCalls: RecordedCall[];
  accountsCalls: RecordedCall[];
  /** The code the consent page hands back, and the tokens the token endpoint answers. */
  code: string;
  tokens: { access_token: string; refresh_token: string; expires_in: number };
  close(): Promise<void>;
}

type Handler = (call: RecordedCall, res: http.ServerResponse) => void;

async function listen(handler: Handler, calls: RecordedCall[]): Promise<{ server: http.Server; url: string }> {
  const server = http.createServer(async (req, res) => {
    let body = "";
    for await (const chunk of req) body += chunk;
    const [path, query = ""] = (req.url ?? "/").split("?", 2);
    const call = { method: req.method ?? "GET", path, query, headers: req.headers, body };
    calls.push(call);
    handler(call, res);
  });
  await new Promise<void>((ok) => server.listen(0, "127.0.0.1", ok));
  return { server, url: `http://127.0.0.1:${(server.address() as AddressInfo).port}` };
}

function json(res: http.ServerResponse, status: number, body: unknown) {
  res.writeHead(status, { "Content-Type": "application/json", Connection: "close" }).end(JSON.stringify(body));
}

export async function startFakeArattai(): Promise<FakeArattai> {
  const fake = {
    knownCompanies: new Set<string>(),
    apiCalls: [] as RecordedCall[],
    accountsCalls: [] as RecordedCall[],
    code: "fake-authorization-code-1",
    tokens: { access_token: "oauth-access-token-1", refresh_token: "oauth-refresh-token-1", expires_in: 3600 },
  };

  const api = await listen((call, res) => {
    const company = String(call.headers["arattai-companyid"] ?? "");
    if (call.method === "GET" && call.path === "/api/v1/businesses") {
      if (!fake.knownCompanies.has(company)) return json(res, 404, { message: "Company not found" });
      return json(res, 200, { businesses: [{ id: "biz_1", legal_name: "Registered Business", business_numbers: [] }] });
    }
    if (call.method === "GET" && call.path === "/api/v1/businessnumbers") {
      return json(res, 200, { data: [{ id: "bn_1", phonenumber: "+919876543210" }] });
    }
    if (call.method === "PATCH" && call.path.startsWith("/api/v1/businessnumbers/")) return json(res, 200, { status: "updated" });
    json(res, 404, { message: "not found" });
  }, fake.apiCalls);

  const accounts = await listen((call, res) => {
    const query = new URLSearchParams(call.query);
    if (call.method === "GET" && call.path === "/oauth/v2/auth") {
      // The consent page agrees at once and sends the browser back to the redirect URI.
      const back = new URL(query.get("redirect_uri") ?? "http://invalid/");
      back.searchParams.set("code", fake.code);
      back.searchParams.set("state", query.get("state") ?? "");
      res.writeHead(302, { Location: back.toString(), Connection: "close" }).end();
      return;
    }
    if (call.method === "POST" && call.path === "/oauth/v2/token") {
      const form = new URLSearchParams(call.body);
      if (form.get("code") !== fake.code) return json(res, 400, { error: "invalid_code" });
      return json(res, 200, fake.tokens);
    }
    json(res, 404, { error: "not_found" });
  }, fake.accountsCalls);

  return Object.assign(fake, {
    apiUrl: api.url,
    accountsUrl: accounts.url,
    close: async () => {
      await Promise.all([api.server, accounts.server].map((s) => new Promise<void>((ok) => s.close(() => ok()))));
    },
  });
}
