// The customer service window of a conversation as the inbox counts it down, and the list's
// tabs, search and window badges that follow from it.

import type { ShownConversation } from "./model";

export const EXPIRING_SOON_MS = 14_400_000; // 4 hours

export type WindowStatus = "ACTIVE" | "EXPIRING_SOON" | "EXPIRED";

export interface WindowState {
  status: WindowStatus;
  hours: number;
  minutes: number;
  seconds: number;
  label: string;
}

export function windowState(sessionExpiresAt: number, now: number): WindowState {
  const remaining = sessionExpiresAt - now;
  if (!(remaining > 0)) {
    return { status: "EXPIRED", hours: 0, minutes: 0, seconds: 0, label: "Window Expired • Template Required" };
  }
  const hours = Math.floor(remaining / 3_600_000);
  const minutes = Math.floor((remaining % 3_600_000) / 60_000);
  const seconds = Math.floor((remaining % 60_000) / 1000);
  return {
    status: hours < 4 ? "EXPIRING_SOON" : "ACTIVE",
    hours,
    minutes,
    seconds,
    label: `Window Timer: ${hours}h ${minutes}m ${seconds}s`,
  };
}

export function windowExpired(conversation: Pick<ShownConversation, "sessionExpiresAt">, now: number): boolean {
  return conversation.sessionExpiresAt - now <= 0;
}

export function windowEndsSoon(conversation: Pick<ShownConversation, "sessionExpiresAt">, now: number): boolean {
  const remaining = conversation.sessionExpiresAt - now;
  return remaining > 0 && remaining < EXPIRING_SOON_MS;
}

export function windowBadge(conversation: Pick<ShownConversation, "sessionExpiresAt">, now: number): { label: string; tone: "expired" | "soon" | "active" } {
  if (windowExpired(conversation, now)) return { label: "Expired", tone: "expired" };
  if (windowEndsSoon(conversation, now)) return { label: "<4h Left", tone: "soon" };
  return { label: "Window Active", tone: "active" };
}

export type ListTab = "all" | "open" | "resolved" | "soon" | "expired";

export const LIST_TABS: ListTab[] = ["all", "open", "resolved", "soon", "expired"];

export function tabLabel(tab: ListTab, total: number): string {
  switch (tab) {
    case "all":
      return `All (${total})`;
    case "open":
      return "Open";
    case "resolved":
      return "Resolved";
    case "soon":
      return "<4h";
    case "expired":
      return "Expired";
  }
}

export function inTab(conversation: ShownConversation, tab: ListTab, now: number): boolean {
  switch (tab) {
    case "all":
      return true;
    case "open":
      return !conversation.status || conversation.status === "OPEN";
    case "resolved":
      return conversation.status === "RESOLVED";
    case "soon":
      return windowEndsSoon(conversation, now);
    case "expired":
      return windowExpired(conversation, now);
  }
}

/** Name and last message without regard to case; the phone number as typed. */
export function matchesSearch(conversation: ShownConversation, query: string): boolean {
  if (!query) return true;
  const lower = query.toLowerCase();
  return (
    conversation.customerName.toLowerCase().includes(lower) ||
    conversation.lastMessage.toLowerCase().includes(lower) ||
    conversation.phoneNumber.includes(query)
  );
}

export function visibleConversations(list: ShownConversation[], tab: ListTab, query: string, now: number): ShownConversation[] {
  const trimmed = query.trim();
  return list.filter((c) => inTab(c, tab, now) && matchesSearch(c, trimmed));
}

export function emptyListText(tab: ListTab): string {
  if (tab === "open") return "No open conversations found.";
  if (tab === "resolved") return "No resolved conversations found.";
  return "New incoming Arattai customer messages will appear here live.";
}
