// Customer content reaches the page as text only, and only http(s) and service-relative
// addresses reach src and href.
import { createElement } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import { safeUrl } from "../../lib/safe-url";
import { MessageBubble, type MessageActions } from "./message-bubble";
import type { ShownMessage } from "./model";

const noActions: MessageActions = {
  react() {},
  quote() {},
  download() {},
  copy() {},
  togglePin() {},
  info() {},
  remove() {},
  jumpTo() {},
};

function markup(message: Partial<ShownMessage>): string {
  const full: ShownMessage = { id: "m1", sender: "customer", senderName: "Asha", text: "", createdAt: 0, timestamp: "10:00", type: "TEXT", metadata: null, reactions: [], ...message };
  return renderToStaticMarkup(createElement(MessageBubble, { message: full, workspaceName: "Acme", pinned: false, ringing: false, actions: noActions }));
}

describe("safe addresses", () => {
  it.each([
    ["https://cdn.example.test/a.png", "https://cdn.example.test/a.png"],
    ["http://cdn.example.test/a.png", "http://cdn.example.test/a.png"],
    ["/api/files/tenants/ws/inbox/a.png", "/api/files/tenants/ws/inbox/a.png"],
    ["javascript:alert(1)", null],
    [" JavaScript:alert(1)", null],
    ["java\tscript:alert(1)", null],
    ["data:text/html,<script>alert(1)</script>", null],
    ["vbscript:msgbox", null],
    ["//evil.example.test/a.png", null],
    ["/\\evil.example.test", null],
    ["file:///etc/passwd", null],
    ["", null],
    [42, null],
  ])("%j becomes %j", (value, expected) => {
    expect(safeUrl(value)).toBe(expected);
  });
});

describe("message rendering", () => {
  it("draws markup in a customer's text as text", () => {
    const html = markup({ text: '<img src=x onerror="alert(1)"><script>alert(2)</script>' });
    expect(html).not.toContain("<img");
    expect(html).not.toContain("<script");
    expect(html).toContain("&lt;img src=x onerror=");
  });

  it("never puts an unsafe media address into src or href", () => {
    for (const [type, mediaUrl] of [
      ["IMAGE", "javascript:alert(1)"],
      ["DOCUMENT", "data:application/pdf;base64,AAAA"],
      ["VIDEO", "//evil.example.test/v.mp4"],
    ]) {
      const html = markup({ type, mediaUrl });
      expect(html).not.toMatch(/(src|href)="(javascript|data|\/\/)/);
      expect(html).toContain("attachment unavailable");
    }
  });

  it("links a safe image and a mini-app card only to http(s) addresses", () => {
    expect(markup({ type: "IMAGE", mediaUrl: "/api/files/tenants/ws/inbox/a.png" })).toContain('src="/api/files/tenants/ws/inbox/a.png"');
    expect(markup({ sender: "agent", type: "MINIAPP", text: "[Mini-App: X]\nDesc\njavascript:alert(1)" })).not.toContain('href="javascript:');
    expect(markup({ sender: "agent", type: "MINIAPP", text: "[Mini-App: X]\nDesc\nhttps://apps.example.test/x" })).toContain('href="https://apps.example.test/x"');
  });

  it("builds the map link from the coordinates, encoded", () => {
    const html = markup({ type: "LOCATION", text: 'HQ" onclick="x', metadata: { location: { latitude: '1" onmouseover="x', longitude: "2" } } });
    expect(html).toContain('href="https://www.google.com/maps/search/?api=1&amp;query=1%22%20onmouseover%3D%22x%2C2"');
  });
});
