import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { conversationToNotify, messageToNotify } from "./announce";
import { fetchMessages } from "./inbox-api";
import { INBOX_KEYS, readCachedConversations, readPinned, saveCachedConversations } from "./inbox-storage";
import { conversationFromService, messageFromService } from "./model";
import { approvedTemplates, miniApps } from "./pickers";

const NOW = Date.UTC(2026, 11, 21, 10, 0, 0);

describe("template and mini-app lists", () => {
  it("offers approved templates only and reads a missing route as none", () => {
    const answer = {
      ok: true,
      status: 200,
      data: {
        templates: [
          { id: "tpl_1", name: "order_update", status: "APPROVED", bodyText: "Your order {{1}} is on its way" },
          { id: "tpl_2", name: "promo", status: "PENDING", bodyText: "Sale" },
          { id: "tpl_3", name: "legacy", status: "approved", body_text: "Hello" },
        ],
      },
    };
    expect(approvedTemplates(answer).map((t) => [t.id, t.bodyText])).toEqual([
      ["tpl_1", "Your order {{1}} is on its way"],
      ["tpl_3", "Hello"],
    ]);
    expect(approvedTemplates({ ok: false, status: 404, data: { error: "Not found" } })).toEqual([]);
    expect(miniApps({ ok: false, status: 404, data: {} })).toEqual([]);
    expect(miniApps({ ok: true, status: 200, data: { success: true, miniApps: [{ id: "app_1", name: "Booking", url: "https://a.test", is_pinned: 1 }] } })[0]).toMatchObject({ isPinned: true });
  });
});

describe("announcing new customer messages", () => {
  const page = [
    conversationFromService({ id: "selected", unreadCount: 2, lastMessageAt: NOW + 5000 }, NOW),
    conversationFromService({ id: "read", unreadCount: 0, lastMessageAt: NOW + 4000 }, NOW),
    conversationFromService({ id: "new", unreadCount: 1, lastMessageAt: NOW + 3000 }, NOW),
    conversationFromService({ id: "newer-but-later-in-page", unreadCount: 1, lastMessageAt: NOW + 9000 }, NOW),
  ];

  it("announces the first unselected unread conversation newer than the last announced", () => {
    expect(conversationToNotify(page, "selected", NOW)?.id).toBe("new");
    expect(conversationToNotify(page, "selected", NOW + 3000)?.id).toBe("newer-but-later-in-page");
    expect(conversationToNotify(page, "selected", NOW + 9000)).toBeNull();
  });

  it("announces a history's last message only when it is the customer's and new", () => {
    const context = { customerName: "Asha", viewer: { name: "Priya" }, now: NOW };
    const inbound = messageFromService({ id: "in-2", direction: "INBOUND" }, context);
    const outbound = messageFromService({ id: "out-1", direction: "OUTBOUND" }, context);
    expect(messageToNotify([outbound, inbound], "in-1")?.id).toBe("in-2");
    expect(messageToNotify([outbound, inbound], "in-2")).toBeNull();
    expect(messageToNotify([inbound, outbound], "in-1")).toBeNull();
  });
});

describe("local storage", () => {
  beforeEach(() => localStorage.clear());

  it("reads the workspace's cached list, else the older shared copy, newest first", () => {
    localStorage.setItem("vornic_inbox_conversations", JSON.stringify([{ id: "old", lastMessageAt: 1 }, { id: "older", lastMessageAt: 0 }, "junk"]));
    expect(readCachedConversations("ws_1")?.map((c) => c.id)).toEqual(["old", "older"]);
    saveCachedConversations("ws_1", [conversationFromService({ id: "a", lastMessageAt: NOW }, NOW)]);
    expect(readCachedConversations("ws_1")?.map((c) => c.id)).toEqual(["a"]);
    expect(JSON.parse(localStorage.getItem(INBOX_KEYS.conversations("ws_1"))!)[0].messages).toEqual([]);
  });

  it("keeps only text or null pins", () => {
    localStorage.setItem(INBOX_KEYS.pinned, JSON.stringify({ c1: "m1", c2: null, c3: 7 }));
    expect(readPinned()).toEqual({ c1: "m1", c2: null });
    localStorage.setItem(INBOX_KEYS.pinned, "{not json");
    expect(readPinned()).toEqual({});
  });
});

describe("history page requests", () => {
  const calls: string[] = [];
  beforeEach(() => {
    calls.length = 0;
    vi.stubGlobal("fetch", async (url: string) => {
      calls.push(url);
      return new Response(JSON.stringify({ success: true, messages: [], hasMore: false }), { status: 200 });
    });
  });
  afterEach(() => vi.unstubAllGlobals());

  it("asks for the newest page, then pages back with the oldest message's time and id", async () => {
    await fetchMessages("ws 1", "conv/1");
    await fetchMessages("ws 1", "conv/1", { before: 1700000000000, beforeId: "a&b" });
    expect(calls).toEqual([
      "/api/conversations/conv%2F1/messages?workspaceId=ws%201&limit=30",
      "/api/conversations/conv%2F1/messages?workspaceId=ws%201&limit=30&before=1700000000000&beforeId=a%26b",
    ]);
  });
});
