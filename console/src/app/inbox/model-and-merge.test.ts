import { describe, expect, it } from "vitest";
import {
  appendConversationPage,
  mergeConversationPage,
  mergeMessageRefresh,
  olderPageCursor,
  pageLeavesMore,
  prependOlderMessages,
  settleLocalMessage,
  temporaryId,
} from "./merge";
import { conversationFromService, messageFromService, timeInMs, WINDOW_MS, type ShownConversation, type ShownMessage } from "./model";

const NOW = Date.UTC(2026, 11, 21, 10, 0, 0);
const viewer = { name: "Priya Raman" };

function conversation(id: string, lastMessageAt: number, extra: Partial<ShownConversation> = {}): ShownConversation {
  return { ...conversationFromService({ id, lastMessageAt, sessionExpiresAt: NOW + 3_600_000, contact: { name: id } }, NOW), ...extra };
}

function message(id: string, createdAt: number, extra: Partial<ShownMessage> = {}): ShownMessage {
  return { ...messageFromService({ id, createdAt, content: id, direction: "INBOUND" }, { customerName: "Asha", viewer, now: NOW }), ...extra };
}

describe("times from the service", () => {
  it.each([
    [1700000000, Date.UTC(2023, 10, 14, 22, 13, 20)],
    ["1700000000", Date.UTC(2023, 10, 14, 22, 13, 20)],
    [1700000000123, 1700000000123],
    ["2026-12-21T10:00:00.000Z", NOW],
    ["", null],
    ["yesterday-ish", null],
    [null, null],
    [Number.NaN, null],
  ])("%j reads as %j ms", (value, expected) => {
    expect(timeInMs(value)).toBe(expected);
  });

  it("shows a created_at of 1700000000 in November 2023, not in 1970", () => {
    const shown = messageFromService({ id: "a", created_at: 1700000000, content: "hi" }, { customerName: "Asha", viewer, now: NOW });
    expect(new Date(shown.createdAt).getUTCFullYear()).toBe(2023);
    expect(new Date(shown.createdAt).getUTCMonth()).toBe(10);
  });

  it("takes an unreadable message time as now, with the time text Recently", () => {
    const shown = messageFromService({ id: "a", createdAt: "not a date" }, { customerName: "Asha", viewer, now: NOW });
    expect(shown.createdAt).toBe(NOW);
    expect(shown.timestamp).toBe("Recently");
  });
});

describe("conversation as shown", () => {
  it("fills every default for a bare entry", () => {
    const shown = conversationFromService({ id: "c1" }, NOW);
    expect(shown).toMatchObject({
      status: "OPEN",
      customerName: "Customer",
      phoneNumber: "+91 00000 00000",
      avatarText: "CU",
      unreadCount: 0,
      lastMessage: "Conversation active",
      lastMessageTime: "Recently",
      lastMessageAt: 0,
      sessionExpiresAt: NOW + WINDOW_MS,
      windowKnown: false,
      tags: ["Live Contact"],
      notes: "",
    });
  });

  it("takes the avatar letters by character, so a name opening with an emoji stays whole", () => {
    expect(conversationFromService({ id: "c", contact: { name: "🌸riya" } }, NOW).avatarText).toBe("🌸R");
  });

  it("reads the contact, the window, the tags and the notes", () => {
    const shown = conversationFromService(
      {
        id: "c1",
        status: "RESOLVED",
        unreadCount: 3,
        lastMessageSnippet: "Where is my order?",
        createdAt: "2026-12-20T09:00:00Z",
        sessionExpiresAt: "2026-12-22T09:00:00Z",
        contact: { name: "asha verma", phoneNumber: "+919876543210", tags: ["VIP"], customAttributes: { notes: "Prefers mornings" } },
      },
      NOW,
    );
    expect(shown).toMatchObject({ avatarText: "AS", status: "RESOLVED", unreadCount: 3, tags: ["VIP"], notes: "Prefers mornings", windowKnown: true });
    expect(shown.lastMessageAt).toBe(Date.parse("2026-12-20T09:00:00Z"));
    expect(shown.sessionExpiresAt).toBe(Date.parse("2026-12-22T09:00:00Z"));
  });
});

describe("message as shown", () => {
  const context = { customerName: "Asha", viewer, now: NOW };
  it.each([
    [{ type: "NOTE", direction: "OUTBOUND" }, "internal_note", undefined],
    [{ type: "TEXT", direction: "OUTBOUND", metadata: '{"isInternalNote": true}' }, "internal_note", undefined],
    [{ direction: "INBOUND", status: "DELIVERED" }, "customer", "delivered"],
    [{ direction: "OUTBOUND", status: "SENT" }, "agent", "sent"],
    [{ direction: "OUTBOUND" }, "agent", "delivered"],
  ])("%j is from %s with status %s", (entry, sender, status) => {
    const shown = messageFromService({ id: "m", ...entry }, context);
    expect(shown.sender).toBe(sender);
    expect(shown.status).toBe(status);
  });

  it("names senders: the customer, the recorded author, else the signed-in user", () => {
    expect(messageFromService({ id: "1", direction: "INBOUND" }, context).senderName).toBe("Asha");
    expect(messageFromService({ id: "2", type: "NOTE", metadata: { authorName: "Arjun" } }, context).senderName).toBe("Arjun");
    expect(messageFromService({ id: "3", direction: "OUTBOUND" }, context).senderName).toBe("Priya Raman");
    expect(messageFromService({ id: "4", direction: "OUTBOUND" }, { ...context, viewer: { name: "" } }).senderName).toBe("Agent");
  });

  it("finds the Arattai id under any of its names and parses text metadata", () => {
    expect(messageFromService({ id: "1", arattai_message_id: "ack-1" }, context).arattaiMessageId).toBe("ack-1");
    const shown = messageFromService({ id: "2", metadata: '{"arattaiMessageId":"ack-2","replyTo":{"id":"x"}}' }, context);
    expect(shown.arattaiMessageId).toBe("ack-2");
    expect(shown.metadata).toEqual({ arattaiMessageId: "ack-2", replyTo: { id: "x" } });
  });
});

describe("conversation list merge", () => {
  it("lets the first page stand for the list, newest first, keeping loaded messages", () => {
    const held = [conversation("a", 1, { messages: [message("m1", 1)] })];
    const merged = mergeConversationPage(held, [conversation("b", 5), conversation("a", 9)], true);
    expect(merged.map((c) => c.id)).toEqual(["a", "b"]);
    expect(merged[0].messages.map((m) => m.id)).toEqual(["m1"]);
  });

  it("on a refresh replaces what came back, puts new ones in front and keeps the rest", () => {
    const held = [conversation("a", 30), conversation("b", 20), conversation("old", 10)];
    const merged = mergeConversationPage(held, [conversation("new", 25), conversation("b", 40, { unreadCount: 2 })], false);
    expect(merged.map((c) => c.id)).toEqual(["b", "a", "new", "old"]);
    expect(merged[0].unreadCount).toBe(2);
    expect(merged[1]).toBe(held[0]);
  });

  it("keeps the held list itself when nothing changed, so no row is drawn again", () => {
    const held = [conversation("a", 30), conversation("b", 20)];
    const again = [conversation("a", 30), conversation("b", 20)];
    expect(mergeConversationPage(held, again, false)).toBe(held);
  });

  it("counts a missing window from the first load, not from every refresh", () => {
    const first = mergeConversationPage([], [conversationFromService({ id: "a" }, NOW)], true);
    const later = mergeConversationPage(first, [conversationFromService({ id: "a" }, NOW + 60_000)], false);
    expect(later[0].sessionExpiresAt).toBe(NOW + WINDOW_MS);
  });

  it("appends older pages without repeats", () => {
    const held = [conversation("a", 30), conversation("b", 20)];
    expect(appendConversationPage(held, [conversation("b", 20), conversation("c", 10)]).map((c) => c.id)).toEqual(["a", "b", "c"]);
    expect(appendConversationPage(held, [conversation("a", 30)])).toBe(held);
  });

  it.each([
    [30, true, true],
    [30, undefined, true],
    [30, false, false],
    [29, true, false],
    [0, true, false],
  ])("a page of %i with hasMore %j leaves more: %j", (count, hasMore, expected) => {
    expect(pageLeavesMore(count, hasMore)).toBe(expected);
  });
});

describe("history merge and paging", () => {
  it("replaces returned messages keeping reactions, keeps the others, adds new ones at the end", () => {
    const held = [message("m1", 1000, { reactions: ["👍"] }), message("m2", 2000), message("m_local", 3000)];
    const merged = mergeMessageRefresh(held, [message("m1", 1000, { status: "read" }), message("m3", 4000)]);
    expect(merged.map((m) => m.id)).toEqual(["m1", "m2", "m_local", "m3"]);
    expect(merged[0]).toMatchObject({ status: "read", reactions: ["👍"] });
    expect(merged[1]).toBe(held[1]);
  });

  it("brings a message removed from view back in its place", () => {
    const held = [message("m1", 1000), message("m3", 3000)];
    expect(mergeMessageRefresh(held, [message("m1", 1000), message("m2", 2000), message("m3", 3000)]).map((m) => m.id)).toEqual(["m1", "m2", "m3"]);
  });

  it("answers the held list itself when a refresh brings nothing new", () => {
    const held = [message("m1", 1000), message("m2", 2000)];
    expect(mergeMessageRefresh(held, [message("m1", 1000), message("m2", 2000)])).toBe(held);
  });

  it("puts an older page in front, skipping messages already held", () => {
    const held = [message("m3", 3000), message("m4", 4000)];
    expect(prependOlderMessages(held, [message("m1", 1000), message("m2", 2000), message("m3", 3000)]).map((m) => m.id)).toEqual(["m1", "m2", "m3", "m4"]);
  });

  it("pages from the oldest stored message, time and id, never from a local copy", () => {
    const at = NOW - 60_000;
    expect(olderPageCursor([message("m_1", at - 5), message("s9", at), message("s10", at)])).toEqual({ before: at, beforeId: "s9" });
    expect(olderPageCursor([message("m_1", 500)])).toBeNull();
  });
});

describe("settling a local message", () => {
  it("gives the local copy the stored id and its new fields", () => {
    const held = [message("m1", 1000), message("m_5", 5000, { status: "sending" })];
    const settled = settleLocalMessage(held, "m_5", "stored-1", { status: "sent" });
    expect(settled[1]).toMatchObject({ id: "stored-1", status: "sent", text: "m_5" });
  });

  it("drops the local copy when a refresh already shows the stored message", () => {
    const held = [message("stored-1", 5000), message("m_5", 5000, { status: "sending" })];
    expect(settleLocalMessage(held, "m_5", "stored-1", { status: "sent" }).map((m) => m.id)).toEqual(["stored-1"]);
  });

  it("leaves the history alone when the local copy is gone (another conversation is open)", () => {
    const held = [message("m1", 1000)];
    expect(settleLocalMessage(held, "m_5", "stored-1", {})).toBe(held);
  });

  it("makes temporary ids from the time, unique among the held ones", () => {
    expect(temporaryId(42, [])).toBe("m_42");
    expect(temporaryId(42, [{ id: "m_42" }, { id: "m_42_1" }])).toBe("m_42_2");
  });
});
