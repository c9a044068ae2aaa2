// Small helpers for the console's JSON calls to the service.

import { isRecord } from "./storage";

export type JsonObject = Record<string, unknown>;

/** The answer's JSON object; an unreadable or non-object body counts as an empty object. */
export async function readJsonObject(response: Response): Promise<JsonObject> {
  try {
    const parsed: unknown = await response.json();
    return isRecord(parsed) ? parsed : {};
  } catch {
    return {};
  }
}

export function jsonRequest(method: string, body?: unknown): RequestInit {
  const init: RequestInit = { method, credentials: "same-origin", headers: { Accept: "application/json" } };
  if (body !== undefined) {
    init.headers = { Accept: "application/json", "Content-Type": "application/json" };
    init.body = JSON.stringify(body);
  }
  return init;
}

export async function callJson(path: string, method = "GET", body?: unknown): Promise<{ response: Response; data: JsonObject }> {
  const response = await fetch(path, jsonRequest(method, body));
  const data = await readJsonObject(response);
  return { response, data };
}

export function errorOf(data: JsonObject): string {
  return typeof data.error === "string" ? data.error : "";
}
