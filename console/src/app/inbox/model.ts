// The conversation and message records as the inbox shows them, built from the service's
// answers (GET /api/conversations and GET /api/conversations/{id}/messages).

import { isRecord, textOf } from "../../lib/storage";

/** The customer service window: 48 hours from the customer's last message. */
export const WINDOW_MS = 172_800_000;
export const PAGE_SIZE = 30;

export type MessageSender = "customer" | "agent" | "internal_note";

export interface ReplyContext {
  id: string;
  arattaiMessageId: string;
  senderName: string;
  text: string;
}

export interface ShownMessage {
  id: string;
  arattaiMessageId?: string;
  sender: MessageSender;
  senderName: string;
  text: string;
  /** Epoch milliseconds. */
  createdAt: number;
  timestamp: string;
  /** Lower case; notes carry none. */
  status?: string;
  type: string;
  mediaUrl?: string;
  metadata: Record<string, unknown> | null;
  /** Local only, never sent to the service. */
  reactions: string[];
}

export interface ShownConversation {
  id: string;
  status: string;
  customerName: string;
  phoneNumber: string;
  avatarText: string;
  avatarUrl?: string;
  unreadCount: number;
  lastMessage: string;
  lastMessageTime: string;
  /** Epoch milliseconds. */
  lastMessageAt: number;
  /** End of the customer service window, epoch milliseconds. */
  sessionExpiresAt: number;
  /** False when the service gave no window end and the 48-hour default stands in. */
  windowKnown: boolean;
  tags: string[];
  notes: string;
  messages: ShownMessage[];
}

/** Who is signed in, as far as message sender names go. */
export interface Viewer {
  name: string;
}

/**
 * A time from the service in milliseconds: numbers (or numeric text) below 10,000,000,000
 * count as seconds; other text is read as a date. Null when unreadable.
 */
export function timeInMs(value: unknown): number | null {
  let number: number | null = null;
  if (typeof value === "number") number = value;
  else if (typeof value === "string") {
    const text = value.trim();
    if (!text) return null;
    if (/^\d+(\.\d+)?$/.test(text)) number = Number(text);
    else {
      const parsed = Date.parse(text);
      return Number.isFinite(parsed) ? parsed : null;
    }
  }
  if (number === null || !Number.isFinite(number)) return null;
  return number < 10_000_000_000 ? number * 1000 : number;
}

/** Local time with two-digit hour and minute; the fallback when the time is unknown. */
export function clockTime(ms: number | null, fallback = "Recently"): string {
  if (ms === null || !Number.isFinite(ms)) return fallback;
  try {
    return new Date(ms).toLocaleTimeString([], { hour: "2-digit", minute: "2-digit" });
  } catch {
    return fallback;
  }
}

/** A JSON object stored as an object or as its text; anything else is null. */
export function parseMetadata(value: unknown): Record<string, unknown> | null {
  if (isRecord(value)) return value;
  if (typeof value === "string" && value.trim()) {
    try {
      const parsed: unknown = JSON.parse(value);
      return isRecord(parsed) ? parsed : null;
    } catch {
      return null;
    }
  }
  return null;
}

function countOf(value: unknown): number {
  const number = typeof value === "number" ? value : Number(value);
  return Number.isFinite(number) && number > 0 ? number : 0;
}

export function conversationFromService(entry: Record<string, unknown>, now: number): ShownConversation {
  const contact = isRecord(entry.contact) ? entry.contact : {};
  const customerName = textOf(contact.name).trim() || "Customer";
  const lastAt = timeInMs(entry.lastMessageAt);
  const createdAt = timeInMs(entry.createdAt);
  const expires = timeInMs(entry.sessionExpiresAt);
  const attributes = isRecord(contact.customAttributes) ? contact.customAttributes : {};
  const avatarUrl = textOf(contact.avatarUrl);
  return {
    id: textOf(entry.id) || String(entry.id ?? ""),
    status: textOf(entry.status) || "OPEN",
    customerName,
    phoneNumber: textOf(contact.phoneNumber) || "+91 00000 00000",
    avatarText: Array.from(customerName).slice(0, 2).join("").toUpperCase() || "CU",
    ...(avatarUrl ? { avatarUrl } : {}),
    unreadCount: countOf(entry.unreadCount),
    lastMessage: textOf(entry.lastMessageSnippet) || "Conversation active",
    lastMessageTime: clockTime(lastAt),
    lastMessageAt: lastAt ?? createdAt ?? 0,
    sessionExpiresAt: expires ?? now + WINDOW_MS,
    windowKnown: expires !== null,
    tags: Array.isArray(contact.tags) ? contact.tags.map((tag) => (typeof tag === "string" ? tag : String(tag))) : ["Live Contact"],
    notes: textOf(attributes.notes),
    messages: [],
  };
}

export function isInternalNote(type: unknown, metadata: Record<string, unknown> | null, rawMetadata: unknown): boolean {
  if (type === "NOTE") return true;
  if (metadata?.isInternalNote === true) return true;
  return typeof rawMetadata === "string" && rawMetadata.replace(/\s+/g, "").includes('"isInternalNote":true');
}

export function messageFromService(
  entry: Record<string, unknown>,
  context: { customerName: string; viewer: Viewer; now: number },
): ShownMessage {
  const metadata = parseMetadata(entry.metadata);
  const type = textOf(entry.type) || "TEXT";
  const note = isInternalNote(entry.type, metadata, entry.metadata);
  const sender: MessageSender = note ? "internal_note" : entry.direction === "INBOUND" ? "customer" : "agent";
  const authorName = textOf(metadata?.authorName);
  // Several agents answer one inbox: an agent message names the agent who sent it when the
  // service recorded that, and the signed-in user otherwise.
  const senderName =
    sender === "customer" ? context.customerName || "Customer" : authorName || context.viewer.name || "Agent";
  const created = timeInMs(entry.createdAt ?? entry.created_at);
  const arattaiMessageId =
    textOf(entry.arattaiMessageId) || textOf(entry.arattai_message_id) || textOf(metadata?.arattaiMessageId);
  const mediaUrl = textOf(entry.mediaUrl);
  const status = textOf(entry.status).toLowerCase();
  return {
    id: textOf(entry.id) || String(entry.id ?? ""),
    ...(arattaiMessageId ? { arattaiMessageId } : {}),
    sender,
    senderName,
    text: textOf(entry.content),
    createdAt: created ?? context.now,
    timestamp: clockTime(created),
    ...(note ? {} : { status: status || "delivered" }),
    type,
    ...(mediaUrl ? { mediaUrl } : {}),
    metadata,
    reactions: [],
  };
}

/** The entries of a list answer that are objects; anything else in the list is skipped. */
export function recordsOf(value: unknown): Record<string, unknown>[] {
  return Array.isArray(value) ? value.filter(isRecord) : [];
}
