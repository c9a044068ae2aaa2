import { beforeEach, describe, expect, it } from "vitest";
import { DEFAULT_NOTIFICATION_PREFERENCES, parseNotificationPreferences, readNotificationPreferences } from "./notifications";

describe("notification preferences", () => {
  beforeEach(() => localStorage.clear());

  it("yields the defaults without a stored entry", () => {
    expect(readNotificationPreferences()).toEqual({ soundAlerts: true, desktopNotifications: false, expiryAlerts: true, emailDigest: false });
  });

  it.each([
    ["a non-boolean member keeps its default", { soundAlerts: "no" }, { ...DEFAULT_NOTIFICATION_PREFERENCES }],
    ["booleans are taken", { soundAlerts: false, emailDigest: true }, { ...DEFAULT_NOTIFICATION_PREFERENCES, soundAlerts: false, emailDigest: true }],
    ["a list is not a record", [true, false], { ...DEFAULT_NOTIFICATION_PREFERENCES }],
    ["null reads as defaults", null, { ...DEFAULT_NOTIFICATION_PREFERENCES }],
    ["numbers are not booleans", { desktopNotifications: 1 }, { ...DEFAULT_NOTIFICATION_PREFERENCES }],
  ])("%s", (_, stored, expected) => {
    expect(parseNotificationPreferences(stored)).toEqual(expected);
  });

  it("reads the stored entry through the guard", () => {
    localStorage.setItem("vornic_notification_preferences", JSON.stringify({ soundAlerts: "no", desktopNotifications: true }));
    expect(readNotificationPreferences()).toMatchObject({ soundAlerts: true, desktopNotifications: true });
    localStorage.setItem("vornic_notification_preferences", "{broken");
    expect(readNotificationPreferences()).toEqual(DEFAULT_NOTIFICATION_PREFERENCES);
  });
});
