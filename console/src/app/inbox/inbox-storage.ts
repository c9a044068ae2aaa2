// The inbox's own local-storage entries: the cached conversation list, the canned responses,
// the pinned message of each conversation and the recent emojis.

import { isRecord, localStore, STORAGE_KEYS, textOf } from "../../lib/storage";
import { normaliseCanned, type CannedResponse } from "./canned";
import { byNewestActivity } from "./merge";
import type { ShownConversation } from "./model";

export const INBOX_KEYS = {
  conversations: (workspaceId: string) => `vornic_inbox_${workspaceId}`,
  canned: (workspaceId: string) => `vornic_canned_${workspaceId}`,
  pinned: "vornic_pinned_messages",
  recentEmojis: "vornic_recent_emojis",
} as const;

function cachedConversation(value: unknown): ShownConversation | null {
  if (!isRecord(value) || !textOf(value.id)) return null;
  const number = (v: unknown, fallback: number) => (typeof v === "number" && Number.isFinite(v) ? v : fallback);
  const name = textOf(value.customerName) || "Customer";
  return {
    id: textOf(value.id),
    status: textOf(value.status) || "OPEN",
    customerName: name,
    phoneNumber: textOf(value.phoneNumber) || "+91 00000 00000",
    avatarText: textOf(value.avatarText) || Array.from(name).slice(0, 2).join("").toUpperCase(),
    ...(textOf(value.avatarUrl) ? { avatarUrl: textOf(value.avatarUrl) } : {}),
    unreadCount: number(value.unreadCount, 0),
    lastMessage: textOf(value.lastMessage) || "Conversation active",
    lastMessageTime: textOf(value.lastMessageTime) || "Recently",
    lastMessageAt: number(value.lastMessageAt, 0),
    sessionExpiresAt: number(value.sessionExpiresAt, 0),
    windowKnown: value.windowKnown !== false,
    tags: Array.isArray(value.tags) ? value.tags.filter((t): t is string => typeof t === "string") : [],
    notes: textOf(value.notes),
    messages: [],
  };
}

/** The cached list of the workspace, else the older workspace-independent copy; newest first. */
export function readCachedConversations(workspaceId: string): ShownConversation[] | null {
  for (const key of [INBOX_KEYS.conversations(workspaceId), STORAGE_KEYS.inboxConversations]) {
    const stored = localStore.readJson(key);
    if (Array.isArray(stored)) {
      return stored.map(cachedConversation).filter((c): c is ShownConversation => c !== null).sort(byNewestActivity);
    }
  }
  return null;
}

/** The list as shown; loaded histories are not kept, a selected conversation loads its own. */
export function saveCachedConversations(workspaceId: string, list: ShownConversation[]): void {
  localStore.writeJson(
    INBOX_KEYS.conversations(workspaceId),
    list.map((c) => ({ ...c, messages: [] })),
  );
}

export function readCachedCanned(workspaceId: string): CannedResponse[] | null {
  return normaliseCanned(localStore.readJson(INBOX_KEYS.canned(workspaceId)));
}

export function saveCachedCanned(workspaceId: string, list: CannedResponse[]): void {
  localStore.writeJson(INBOX_KEYS.canned(workspaceId), list);
}

export type PinnedMap = Record<string, string | null>;

export function readPinned(): PinnedMap {
  const stored = localStore.readJson(INBOX_KEYS.pinned);
  if (!isRecord(stored)) return {};
  const map: PinnedMap = {};
  for (const [key, value] of Object.entries(stored)) {
    if (typeof value === "string" || value === null) map[key] = value;
  }
  return map;
}

export function savePinned(map: PinnedMap): void {
  localStore.writeJson(INBOX_KEYS.pinned, map);
}
