import { describe, expect, it } from "vitest";
import { profileOver } from "../../lib/auth-context/profile";
import { conversationToAnnounce } from "./message-watcher";
import { isNavItemActive, NAV_GROUPS } from "./navigation";
import { isActiveRow, switcherRows } from "./workspace-switcher";

const T0 = Date.parse("2026-03-01T10:00:00Z");

function answer(...conversations: unknown[]) {
  return { success: true, conversations };
}

describe("background watcher", () => {
  const newer = { id: "conv_2", lastMessageAt: "2026-03-01T10:05:00Z", unreadCount: 2, lastMessageSnippet: "Is my order shipped?", contact: { name: "Ravi" } };
  const older = { id: "conv_1", lastMessageAt: "2026-03-01T10:06:00Z", unreadCount: 1, contact: { name: "Meena" } };

  it("announces only the first conversation of the list", () => {
    expect(conversationToAnnounce(answer(newer, older), T0)).toEqual({
      conversationId: "conv_2",
      at: Date.parse("2026-03-01T10:05:00Z"),
      senderName: "Ravi",
      snippet: "Is my order shipped?",
    });
  });

  it("announces a message once: not again for the same time", () => {
    const first = conversationToAnnounce(answer(newer), T0)!;
    expect(conversationToAnnounce(answer(newer), first.at)).toBeNull();
  });

  it.each([
    ["nothing unread", answer({ ...newer, unreadCount: 0 })],
    ["no time", answer({ ...newer, lastMessageAt: null })],
    ["a time not after the last announcement", answer({ ...newer, lastMessageAt: "2026-03-01T09:59:59Z" })],
    ["an empty list", answer()],
    ["a failure answer", { success: false, conversations: [newer] }],
    ["no list at all", { success: true }],
  ])("stays quiet for %s", (_, body) => {
    expect(conversationToAnnounce(body, T0)).toBeNull();
  });

  it("names an unnamed sender Customer", () => {
    expect(conversationToAnnounce(answer({ ...newer, contact: null }), T0)?.senderName).toBe("Customer");
  });
});

describe("navigation", () => {
  it.each([
    ["/settings/team", "/settings/team", true],
    ["/settings/team/invite", "/settings/team", true],
    ["/settings/teams", "/settings/team", false],
    ["/inbox", "/inbox", true],
  ])("%s against %s", (path, target, active) => {
    expect(isNavItemActive(path, target)).toBe(active);
  });

  it("marks exactly the three administrator items", () => {
    const adminOnly = NAV_GROUPS.flatMap((g) => g.items).filter((i) => i.adminOnly).map((i) => i.label);
    expect(adminOnly).toEqual(["Arattai Connection", "Team & Roles", "Webhooks"]);
  });
});

describe("workspace switcher", () => {
  it("shows one active row when the user has no organisations", () => {
    const user = profileOver({ id: "u", workspaceName: "Acme", role: "OWNER", activeOrgId: "" });
    const rows = switcherRows(user, true);
    expect(rows).toEqual([{ id: "org_primary", name: "Acme", role: "OWNER", isArattaiConnected: true }]);
    expect(isActiveRow(rows[0]!, rows, user.activeOrgId, user.workspaceName)).toBe(true);
  });

  it("marks the row of the active id", () => {
    const user = profileOver({
      activeOrgId: "ws_2",
      workspaceName: "Acme",
      organizations: [
        { id: "ws_1", name: "Acme", role: "OWNER" },
        { id: "ws_2", name: "Beta", role: "AGENT" },
      ],
    });
    const rows = switcherRows(user, false);
    expect(rows.map((r) => isActiveRow(r, rows, user.activeOrgId, user.workspaceName))).toEqual([false, true]);
  });
});
