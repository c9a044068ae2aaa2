import { describe, expect, it } from "vitest";
import { conversationFromService, type ShownConversation } from "./model";
import { emptyListText, inTab, tabLabel, visibleConversations, windowBadge, windowState } from "./service-window";

const NOW = Date.UTC(2026, 11, 21, 10, 0, 0);
const H = 3_600_000;
const M = 60_000;

describe("window countdown", () => {
  it.each([
    [48 * H, "ACTIVE", "Window Timer: 48h 0m 0s"],
    [4 * H, "ACTIVE", "Window Timer: 4h 0m 0s"],
    [3 * H + 59 * M, "EXPIRING_SOON", "Window Timer: 3h 59m 0s"],
    [61_500, "EXPIRING_SOON", "Window Timer: 0h 1m 1s"],
    [999, "EXPIRING_SOON", "Window Timer: 0h 0m 0s"],
    [0, "EXPIRED", "Window Expired • Template Required"],
    [-5 * M, "EXPIRED", "Window Expired • Template Required"],
  ])("%i ms left is %s: %s", (left, status, label) => {
    const state = windowState(NOW + left, NOW);
    expect(state.status).toBe(status);
    expect(state.label).toBe(label);
  });
});

function row(id: string, left: number, extra: Partial<ShownConversation> = {}): ShownConversation {
  return { ...conversationFromService({ id, sessionExpiresAt: NOW + left, contact: { name: id } }, NOW), ...extra };
}

describe("list tabs, badges and search", () => {
  const list = [
    row("fresh", 30 * H),
    row("soon", 3 * H + 59 * M),
    row("gone", 0, { status: "RESOLVED" }),
    row("pending", 10 * H, { status: "PENDING" }),
  ];

  it.each([
    ["all", ["fresh", "soon", "gone", "pending"]],
    ["open", ["fresh", "soon"]],
    ["resolved", ["gone"]],
    ["soon", ["soon"]],
    ["expired", ["gone"]],
  ] as const)("tab %s shows %j", (tab, ids) => {
    expect(list.filter((c) => inTab(c, tab, NOW)).map((c) => c.id)).toEqual(ids);
  });

  it("counts all conversations in the first tab's label only", () => {
    expect(tabLabel("all", 4)).toBe("All (4)");
    expect(tabLabel("soon", 4)).toBe("<4h");
  });

  it.each([
    [30 * H, "Window Active"],
    [3 * H, "<4h Left"],
    [0, "Expired"],
  ])("a window with %i ms left has the badge %s", (left, label) => {
    expect(windowBadge(row("x", left), NOW).label).toBe(label);
  });

  it("searches name and last message without case, the phone as typed", () => {
    const people = [
      row("a", H, { customerName: "Asha Verma", lastMessage: "Refund please", phoneNumber: "+919876543210" }),
      row("b", H, { customerName: "Ravi", lastMessage: "Where is my ORDER?", phoneNumber: "+14155550199" }),
    ];
    const ids = (q: string) => visibleConversations(people, "all", q, NOW).map((c) => c.id);
    expect(ids("asha")).toEqual(["a"]);
    expect(ids("order")).toEqual(["b"]);
    expect(ids("98765")).toEqual(["a"]);
    expect(ids("  ")).toEqual(["a", "b"]);
  });

  it("says which list is empty", () => {
    expect(emptyListText("open")).toBe("No open conversations found.");
    expect(emptyListText("resolved")).toBe("No resolved conversations found.");
    expect(emptyListText("expired")).toBe("New incoming Arattai customer messages will appear here live.");
  });
});
