// The service calls of the inbox. Each returns the HTTP status and the answer's JSON object;
// network failures reject, as fetch does.

import { callJson, readJsonObject, type JsonObject } from "../../lib/api";
import { PAGE_SIZE } from "./model";

export interface Answer {
  ok: boolean;
  status: number;
  data: JsonObject;
}

async function call(path: string, method = "GET", body?: unknown): Promise<Answer> {
  const { response, data } = await callJson(path, method, body);
  return { ok: response.ok, status: response.status, data };
}

const q = encodeURIComponent;

export function fetchConversations(workspaceId: string, offset: number): Promise<Answer> {
  return call(`/api/conversations?workspaceId=${q(workspaceId)}&limit=${PAGE_SIZE}&offset=${offset}`);
}

export function startConversation(body: { workspaceId: string; contactId?: string; phoneNumber?: string; customerName?: string }): Promise<Answer> {
  return call("/api/conversations", "POST", body);
}

export function setConversationStatus(workspaceId: string, conversationId: string, status: string): Promise<Answer> {
  return call("/api/conversations", "PATCH", { conversationId, workspaceId, status });
}

/**
 * A page of a conversation's history, newest first on the service and oldest first in the
 * answer. The cursor is the oldest held message's time in milliseconds; its id goes along so
 * that messages stored within the same second as the cursor are neither skipped nor repeated.
 */
export function fetchMessages(workspaceId: string, conversationId: string, cursor?: { before: number; beforeId: string } | null): Promise<Answer> {
  const page = cursor ? `&before=${cursor.before}&beforeId=${q(cursor.beforeId)}` : "";
  return call(`/api/conversations/${q(conversationId)}/messages?workspaceId=${q(workspaceId)}&limit=${PAGE_SIZE}${page}`);
}

export function sendMessage(body: Record<string, unknown>): Promise<Answer> {
  return call("/api/messages/send", "POST", body);
}

export function fetchCanned(workspaceId: string): Promise<Answer> {
  return call(`/api/canned-responses?workspaceId=${q(workspaceId)}`);
}

export function fetchTemplates(workspaceId: string): Promise<Answer> {
  return call(`/api/templates?workspaceId=${q(workspaceId)}`);
}

export function fetchMiniApps(workspaceId: string): Promise<Answer> {
  return call(`/api/miniapps?workspaceId=${q(workspaceId)}`);
}

export function fetchContacts(workspaceId: string): Promise<Answer> {
  return call(`/api/contacts?workspaceId=${q(workspaceId)}`);
}

export async function uploadFile(workspaceId: string, file: File): Promise<Answer> {
  const form = new FormData();
  form.append("file", file, file.name);
  form.append("folder", "inbox");
  form.append("workspaceId", workspaceId);
  const response = await fetch("/api/upload", { method: "POST", body: form, credentials: "same-origin", headers: { Accept: "application/json" } });
  return { ok: response.ok, status: response.status, data: await readJsonObject(response) };
}
