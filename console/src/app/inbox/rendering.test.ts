import { describe, expect, it } from "vitest";
import type { ShownMessage } from "./model";
import {
  dayLabel,
  downloadName,
  kilobytes,
  locationDetails,
  messageKind,
  miniAppAddress,
  quickReplyDetails,
  quotedBlock,
  quotePreview,
  startsNewDay,
  statusLine,
} from "./rendering";

describe("message kind", () => {
  it.each([
    ["IMAGE", undefined, "image"],
    ["TEXT", "/api/files/tenants/ws/inbox/photo.JPG?v=2", "image"],
    ["TEXT", "https://cdn.example.test/report.pdf#page=2", "document"],
    ["DOCUMENT", undefined, "document"],
    ["TEXT", "/api/files/voice.m4a", "audio"],
    ["VIDEO", undefined, "video"],
    ["TEXT", "/clip.webm", "video"],
    ["LOCATION", undefined, "location"],
    ["QUICK_REPLIES", undefined, "quick_replies"],
    ["TEMPLATE", undefined, "template"],
    ["MINIAPP", undefined, "miniapp"],
    ["TEXT", "/api/files/archive.zip", "text"],
    ["STICKER", undefined, "text"],
  ])("type %s with media %s draws as %s", (type, mediaUrl, kind) => {
    expect(messageKind({ type, mediaUrl })).toBe(kind);
  });
});

describe("status line", () => {
  it.each([
    ["read", 2, "Seen by recipient"],
    ["seen", 2, "Seen by recipient"],
    ["delivered", 2, "Delivered to recipient"],
    ["sent", 1, "Sent to Arattai"],
    [undefined, 1, "Sent to Arattai"],
    ["sending", 0, "Sending..."],
    ["failed", 0, "Failed to deliver"],
  ])("%s shows %i ticks and %s", (status, ticks, label) => {
    expect(statusLine(status)).toMatchObject({ ticks, label });
  });
});

describe("day separators", () => {
  const now = new Date(2026, 11, 21, 15, 0).getTime();
  it.each([
    [new Date(2026, 11, 21, 0, 5).getTime(), "Today"],
    [new Date(2026, 11, 20, 23, 59).getTime(), "Yesterday"],
    [new Date(2026, 11, 16, 12, 0).getTime(), "Wednesday, December 16"],
    [new Date(2025, 0, 3, 12, 0).getTime(), "Friday, January 3, 2025"],
  ])("%i is labelled %s", (at, label) => {
    expect(dayLabel(at, now)).toBe(label);
  });

  it("precedes the first message and each change of calendar day", () => {
    const times = [new Date(2026, 11, 20, 23, 0), new Date(2026, 11, 20, 23, 30), new Date(2026, 11, 21, 0, 10)].map((d) => ({ createdAt: d.getTime() }));
    expect(times.map((_, i) => startsNewDay(times, i))).toEqual([true, false, true]);
  });
});

const base: ShownMessage = { id: "m", sender: "customer", senderName: "Asha", text: "", createdAt: 0, timestamp: "", type: "TEXT", metadata: null, reactions: [] };

describe("cards", () => {
  it("reads a location from its metadata, else from the text around the first dash", () => {
    const pinned = locationDetails({ ...base, text: "ignored", metadata: { location: { name: "Head Office", address: "MG Road", latitude: "12.97", longitude: "77.59" } } });
    expect(pinned).toMatchObject({ name: "Head Office", address: "MG Road" });
    expect(pinned.mapsUrl).toBe("https://www.google.com/maps/search/?api=1&query=12.97%2C77.59");
    expect(locationDetails({ ...base, text: "Warehouse - Plot 4, Sector 9 - Noida" })).toMatchObject({ name: "Warehouse", address: "Plot 4, Sector 9 - Noida" });
    expect(locationDetails({ ...base, text: "" }).name).toBe("Location Pin");
  });

  it("lists quick-reply options given as texts or objects", () => {
    const details = quickReplyDetails({ ...base, text: "Pick one", metadata: { quickReplies: { prompt: "Choose", options: ["Yes", { id: 2, label: " No " }, ""] } } });
    expect(details).toEqual({ prompt: "Choose", options: ["Yes", "No"] });
  });

  it("opens a mini-app card at the last web address of its text", () => {
    expect(miniAppAddress("[Mini-App: Booking]\nBook a slot\nhttps://apps.example.test/book?phone=1")).toBe("https://apps.example.test/book?phone=1");
    expect(miniAppAddress("no address here")).toBeNull();
  });
});

describe("quotes, downloads and sizes", () => {
  it("previews a quoted message by its text, its media type or as [Message]", () => {
    expect(quotePreview({ text: "Hello", type: "TEXT" })).toBe("Hello");
    expect(quotePreview({ text: "", type: "IMAGE", mediaUrl: "/a.png" })).toBe("[IMAGE]");
    expect(quotePreview({ text: "", type: "TEXT" })).toBe("[Message]");
  });

  it("draws a quoted block only when the reply context names something", () => {
    expect(quotedBlock({ metadata: { replyTo: { id: "x", senderName: "Asha", text: "Hi" } } })).toMatchObject({ id: "x", text: "Hi" });
    expect(quotedBlock({ metadata: { replyTo: {} } })).toBeNull();
    expect(quotedBlock({ metadata: { replyTo: "x" } })).toBeNull();
  });

  it.each([
    [{ fileName: "invoice.pdf" }, "/api/files/t/ws/inbox/1_ab_x.pdf", "invoice.pdf"],
    [null, "/api/files/t/ws/inbox/my%20photo.png?x=1", "my photo.png"],
    [null, "", "media_file"],
  ])("saves %j from %s as %s", (metadata, mediaUrl, name) => {
    expect(downloadName({ metadata, mediaUrl })).toBe(name);
  });

  it("gives sizes in KB with one decimal", () => {
    expect(kilobytes(1536)).toBe("1.5 KB");
    expect(kilobytes(0)).toBe("0.0 KB");
  });
});
