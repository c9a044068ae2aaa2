// A fake Arattai Business API on loopback: answers the calls the service makes when it sends
// (POST /api/v1/messages) and looks up its business and numbers, and records every request.
import http from "node:http";
import type { AddressInfo } from "node:net";

export interface ArattaiRequest {
  method: string;
  path: string;
  headers: http.IncomingHttpHeaders;
  body: Record<string, unknown> | null;
  /** The ack_key the fake answered with (sends only). */
  ackKey?: string;
}

export interface FakeArattaiOptions {
  businessNumberId?: string;
  businessNumberPhone?: string;
  /** Templates listed at GET /businesses/{id}/messagetemplates, in Arattai's shape. */
  templates?: Record<string, unknown>[];
}

export interface FakeArattai {
  /** The origin to give the service as ARATTAI_API_URL. */
  url: string;
  requests: ArattaiRequest[];
  /** The message sends received so far. */
  sends(): ArattaiRequest[];
  /** Resolves with the first send (already received or still to come) that matches. */
  waitForSend(match: (send: ArattaiRequest) => boolean, timeoutMs?: number): Promise<ArattaiRequest>;
  /** Makes the next message sends fail with this status and message. */
  failNextSends(count: number, status: number, message: string): void;
  close(): Promise<void>;
}

export async function startFakeArattai(options: FakeArattaiOptions = {}): Promise<FakeArattai> {
  const requests: ArattaiRequest[] = [];
  const waiters: { match: (r: ArattaiRequest) => boolean; resolve: (r: ArattaiRequest) => void }[] = [];
  const failures: { status: number; message: string }[] = [];
  const businessNumberId = options.businessNumberId ?? "bn_e2e_1";
  const phone = options.businessNumberPhone ?? "+919800000001";
  let acks = 0;

  const json = (res: http.ServerResponse, status: number, body: unknown) => {
    res.writeHead(status, { "Content-Type": "application/json", Connection: "close" }).end(JSON.stringify(body));
  };

  const server = http.createServer(async (req, res) => {
    let raw = "";
    for await (const chunk of req) raw += chunk;
    const path = (req.url ?? "").split("?")[0];
    let body: Record<string, unknown> | null = null;
    try {
      body = raw ? (JSON.parse(raw) as Record<string, unknown>) : null;
    } catch {
      body = null;
    }
    const record: ArattaiRequest = { method: req.method ?? "", path, headers: req.headers, body };
    requests.push(record);

    if (req.method === "POST" && path === "/api/v1/messages") {
      const failure = failures.shift();
      if (failure) {
        json(res, failure.status, { message: failure.message });
      } else {
        acks += 1;
        record.ackKey = `ack_e2e_${acks}`;
        json(res, 200, { data: { ack_key: record.ackKey }, status: "accepted" });
      }
      for (const waiter of waiters.splice(0)) {
        if (waiter.match(record)) waiter.resolve(record);
        else waiters.push(waiter);
      }
      return;
    }
    if (req.method === "GET" && (path === "/api/v1/businessnumbers" || path === "/api/v1/business-numbers")) {
      json(res, 200, { data: [{ id: businessNumberId, phonenumber: phone, business: { id: "biz_e2e_1", name: "Acme Retail" } }] });
      return;
    }
    if (req.method === "GET" && path === "/api/v1/businesses") {
      json(res, 200, { data: [{ id: "biz_e2e_1", display_name: "Acme Retail" }] });
      return;
    }
    if (req.method === "GET" && /^\/api\/v1\/(businesses\/[^/]+\/)?messagetemplates$/.test(path)) {
      json(res, 200, { templates: options.templates ?? [] });
      return;
    }
    if (req.method === "GET" && /^\/api\/v1\/(businesses\/[^/]+\/)?miniapps$/.test(path)) {
      json(res, 200, { miniapps: [] });
      return;
    }
    json(res, 404, { message: `fake Arattai has no ${req.method} ${path}` });
  });
  await new Promise<void>((ok) => server.listen(0, "127.0.0.1", ok));
  const { port } = server.address() as AddressInfo;

  return {
    url: `http://127.0.0.1:${port}`,
    requests,
    sends: () => requests.filter((r) => r.method === "POST" && r.path === "/api/v1/messages"),
    waitForSend(match, timeoutMs = 10_000) {
      const found = requests.find((r) => r.method === "POST" && r.path === "/api/v1/messages" && match(r));
      if (found) return Promise.resolve(found);
      return new Promise((ok, fail) => {
        const timer = setTimeout(() => fail(new Error("no matching send reached the fake Arattai")), timeoutMs);
        waiters.push({
          match,
          resolve: (r) => {
            clearTimeout(timer);
            ok(r);
          },
        });
      });
    },
    failNextSends(count, status, message) {
      for (let i = 0; i < count; i += 1) failures.push({ status, message });
    },
    close: () =>
      new Promise((ok) => {
        server.closeAllConnections?.();
        server.close(() => ok());
      }),
  };
}
