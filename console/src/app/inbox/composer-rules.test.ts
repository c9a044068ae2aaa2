import { describe, expect, it } from "vitest";
import { BUILT_IN_CANNED, matchCountText, matchingCanned, normaliseCanned, pickCanned, slashQuery, withSlash, type CannedResponse } from "./canned";
import {
  bannerLink,
  locationPayload,
  locationText,
  NOT_CONNECTED_BANNER,
  noteBody,
  OAUTH_EXPIRED_BANNER,
  quickRepliesPayload,
  refusedReplyBanner,
  replyBody,
  sentSnippet,
} from "./compose";
import { insertAtCaret, noEmojiText, searchEmojis, withRecent } from "./emoji";
import { DEFAULT_RECENT_EMOJIS, EMOJI_CATEGORIES } from "./emoji-table";

const canned = (type: string, metadata: Record<string, unknown>, message = "msg", shortcut = "s"): CannedResponse => ({
  id: shortcut,
  shortcut,
  title: shortcut,
  message,
  type,
  metadata,
});

describe("slash menu", () => {
  it.each([
    ["/", ""],
    ["Thanks /ho", "ho"],
    ["Thanks /HO", "ho"],
    ["line one\n/we-l_1", "we-l_1"],
    ["Thanks/ho", null],
    ["Thanks /ho ", null],
    ["Thanks /ho!", null],
    ["plain", null],
  ])("%j has the query %j", (text, query) => {
    expect(slashQuery(text)?.query ?? null).toBe(query);
  });

  it("keeps the text before the slash when the hours response is picked", () => {
    const hours = BUILT_IN_CANNED.find((r) => r.shortcut === "hours")!;
    expect(matchingCanned(BUILT_IN_CANNED, "ho").map((r) => r.shortcut)).toContain("hours");
    expect(pickCanned("Thanks /ho", hours)).toEqual({ action: "text", text: `Thanks ${hours.message}` });
  });

  it("matches shortcut, title, message or type; all for an empty query", () => {
    const list = [canned("TEXT", {}, "Refunds take 5 days", "refund"), canned("LOCATION", { location: {} }, "Our office", "office")];
    expect(matchingCanned(list, "").length).toBe(2);
    expect(matchingCanned(list, "days").map((r) => r.id)).toEqual(["refund"]);
    expect(matchingCanned(list, "location").map((r) => r.id)).toEqual(["office"]);
    expect(matchCountText(1)).toBe("1 match");
    expect(matchCountText(0)).toBe("0 matches");
  });

  it("fills dialogs, attaches media and opens the template picker by type", () => {
    const location = pickCanned("Find us /off", canned("LOCATION", { location: { name: "HQ", address: "MG Road", latitude: 12.9, longitude: "77.5" } }, "HQ - MG Road", "office"));
    expect(location).toMatchObject({ action: "location", text: "Find us ", location: { name: "HQ", latitude: "12.9", longitude: "77.5" }, toast: "Loaded location shortcut: /office" });

    const quick = pickCanned("/q", canned("QUICK_REPLIES", { quickReplies: { options: [] } }, "Pick a slot", "q"));
    expect(quick).toMatchObject({ action: "quick_replies", quickReplies: { prompt: "Pick a slot" } });
    expect(quick.action === "quick_replies" && "options" in quick.quickReplies).toBe(false);

    const media = pickCanned("/menu", canned("MEDIA", { mediaUrl: "/api/files/t/ws/canned/menu.png", fileSize: 2048 }, "image_file", "menu"));
    expect(media).toMatchObject({ action: "media", text: "", attachment: { kind: "image", fileName: "image_file", size: 2048 } });
    const doc = pickCanned("/cat", canned("DOCUMENT", { mediaUrl: "/api/files/c.pdf", fileName: "catalogue.pdf" }, "Our catalogue", "cat"));
    expect(doc).toMatchObject({ action: "media", text: "Our catalogue", attachment: { kind: "document", fileName: "catalogue.pdf" } });

    expect(pickCanned("/t", canned("TEMPLATE", { templateId: "tpl_1" }, "Hello {{1}}", "t"))).toMatchObject({ action: "template", text: "Hello {{1}}" });
  });

  it("normalises the workspace's list and refuses an empty one", () => {
    expect(normaliseCanned([])).toBeNull();
    expect(normaliseCanned("nope")).toBeNull();
    expect(normaliseCanned([{ id: "c1", shortcut: "x", title: "X", message: "m", type: "location", metadata: '{"location":{"name":"HQ"}}' }])).toEqual([
      { id: "c1", shortcut: "x", title: "X", message: "m", type: "LOCATION", metadata: { location: { name: "HQ" } } },
    ]);
  });

  it.each([
    ["", "/"],
    ["Hello", "Hello /"],
    ["Hello ", "Hello /"],
  ])("the canned button turns %j into %j", (text, next) => {
    expect(withSlash(text)).toBe(next);
  });
});

describe("send bodies and the refused-reply banner", () => {
  const base = { conversationId: "c1", workspaceId: "ws_1" };
  const quote = { id: "m1", arattaiMessageId: "ack-1", senderName: "Asha", text: "Hi" };

  it("sends a reply with its attachment and quote, a note with its author", () => {
    expect(replyBody(base, "See attached", { kind: "document", url: "/api/files/a.pdf", fileName: "a.pdf", size: 1 }, quote)).toEqual({
      ...base,
      text: "See attached",
      mediaUrl: "/api/files/a.pdf",
      mediaType: "document",
      replyTo: quote,
      replyToMessageId: "m1",
    });
    expect(noteBody(base, "Call her back", "", null)).toEqual({ ...base, text: "Call her back", isInternalNote: true, authorName: "Agent" });
  });

  it("trims a location and leaves out an empty name and address", () => {
    expect(locationPayload({ name: "  ", address: "", latitude: " 22.5726 ", longitude: "88.3639 " })).toEqual({ location: { latitude: "22.5726", longitude: "88.3639" } });
    expect(locationText({ name: "HQ", address: "MG Road", latitude: "1", longitude: "2" })).toBe("HQ (MG Road)");
    expect(locationText({ name: "", address: "", latitude: "1", longitude: "2" })).toBe("1, 2");
  });

  it("trims quick replies and drops empty options", () => {
    expect(quickRepliesPayload({ prompt: " Pick ", options: [" Yes ", "", "  ", "No"] })).toEqual({ quickReplies: { prompt: "Pick", options: ["Yes", "No"] } });
  });

  it("writes the list's last message after a send", () => {
    expect(sentSnippet("note", "Call back", null)).toBe("[Note] Call back");
    expect(sentSnippet("reply", "", { kind: "image", url: "/x.png", fileName: "x.png", size: 1 })).toBe("[IMAGE] x.png");
    expect(sentSnippet("reply", "Hi", null)).toBe("Hi");
  });

  it.each([
    [401, { error: "ARATTAI_API_ERROR" }, OAUTH_EXPIRED_BANNER],
    [502, { error: "OAUTH_EXPIRED" }, OAUTH_EXPIRED_BANNER],
    [502, { error: "ARATTAI_API_ERROR", details: "Recipient not reachable" }, "Recipient not reachable"],
    [400, { error: "Message content cannot be empty" }, "Message content cannot be empty"],
    [500, {}, null],
  ])("a %i answer %j shows %j", (status, data, banner) => {
    expect(refusedReplyBanner(status, data)).toBe(banner);
  });

  it.each([
    [OAUTH_EXPIRED_BANNER, "/settings/arattai"],
    [NOT_CONNECTED_BANNER, "/settings/arattai"],
    ["Please connect in settings first", "/settings/arattai"],
    ["Recipient not reachable", "/templates"],
  ])("the banner %j links to %s", (text, to) => {
    expect(bannerLink(text).to).toBe(to);
  });
});

describe("emoji picker", () => {
  it("has nine categories and finds emojis by keyword or character", () => {
    expect(EMOJI_CATEGORIES.map((c) => c.name)).toEqual([
      "Smileys & Emotion",
      "People & Gestures",
      "Animals & Nature",
      "Food & Drink",
      "Travel & Places",
      "Activities & Sports",
      "Objects & Tech",
      "Symbols & Badges",
      "Flags",
    ]);
    expect(searchEmojis("thumbs").flatMap((c) => c.emojis.map((e) => e.char))).toEqual(expect.arrayContaining(["👍", "👎"]));
    expect(searchEmojis("🚀").flatMap((c) => c.emojis.map((e) => e.char))).toEqual(expect.arrayContaining(["🚀"]));
    expect(searchEmojis("rocket").flatMap((c) => c.emojis.map((e) => e.char))).toEqual(["🚀"]);
    expect(searchEmojis("zzzqqq")).toEqual([]);
    expect(noEmojiText("zzzqqq")).toBe("No emojis found for “zzzqqq”");
  });

  it("moves a chosen emoji to the front of at most 16 recents", () => {
    const next = withRecent(DEFAULT_RECENT_EMOJIS, "🎉");
    expect(next[0]).toBe("🎉");
    expect(next.filter((e) => e === "🎉").length).toBe(1);
    expect(withRecent(DEFAULT_RECENT_EMOJIS, "🐼")).toHaveLength(16);
  });

  it("inserts at the caret, replacing a selection", () => {
    expect(insertAtCaret("Hello world", 5, 5, "👋")).toEqual({ text: "Hello👋 world", caret: 7 });
    expect(insertAtCaret("Hello world", 6, 11, "🌍")).toEqual({ text: "Hello 🌍", caret: 8 });
  });
});
