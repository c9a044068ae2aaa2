// The background watcher's decision for one poll: announce the newest conversation when it
// carries a customer message newer than the last one announced.

import { isRecord, textOf } from "../../lib/storage";

export interface Announcement {
  conversationId: string;
  at: number;
  senderName: string;
  snippet: string;
}

export function conversationToAnnounce(answer: unknown, lastAnnounced: number): Announcement | null {
  if (!isRecord(answer) || answer.success !== true || !Array.isArray(answer.conversations)) return null;
  const first: unknown = answer.conversations[0];
  if (!isRecord(first)) return null;
  const parsed = typeof first.lastMessageAt === "string" || typeof first.lastMessageAt === "number" ? new Date(first.lastMessageAt).getTime() : 0;
  const at = Number.isFinite(parsed) ? parsed : 0;
  const unread = typeof first.unreadCount === "number" ? first.unreadCount : Number(first.unreadCount);
  if (!(at > lastAnnounced) || !(unread > 0)) return null;
  const contact = isRecord(first.contact) ? first.contact : {};
  return {
    conversationId: textOf(first.id) || String(first.id ?? ""),
    at,
    senderName: textOf(contact.name) || "Customer",
    snippet: textOf(first.lastMessageSnippet),
  };
}

export const WATCH_INTERVAL_MS = 9000;
