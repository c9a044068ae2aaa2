// The inbox announces new customer messages itself (the shell's watcher stays silent here):
// the chime and a desktop notification, by the user's notification preferences.

import { notificationPermission, playMessageChime, readNotificationPreferences, showDesktopNotification } from "../../lib/notifications";
import type { ShownConversation, ShownMessage } from "./model";

/** On a list refresh: the first conversation, in the order received, that is not selected, has unread messages and is newer than the last announced. */
export function conversationToNotify(page: ShownConversation[], selectedId: string | null, lastNotified: number): ShownConversation | null {
  return page.find((c) => c.id !== selectedId && c.unreadCount > 0 && c.lastMessageAt > lastNotified) ?? null;
}

export function newestActivity(page: ShownConversation[]): number {
  return page.reduce((max, c) => Math.max(max, c.lastMessageAt), 0);
}

/** On a history refresh: the last message when it is the customer's and was not seen before. */
export function messageToNotify(fresh: ShownMessage[], lastSeenId: string | null): ShownMessage | null {
  const last = fresh[fresh.length - 1];
  return last && last.sender === "customer" && last.id !== lastSeenId ? last : null;
}

export function announce(title: string, body: string): void {
  const preferences = readNotificationPreferences();
  if (preferences.soundAlerts !== false) playMessageChime();
  if (notificationPermission() === "granted" || preferences.desktopNotifications) {
    const origin = window.location.origin;
    showDesktopNotification(title, {
      body: body || "New incoming message",
      icon: `${origin}/icon-192.png`,
      badge: `${origin}/icon-192.png`,
      image: `${origin}/icon-512.png`,
    });
  }
}
