// Only http(s) and service-relative addresses may reach `src` and `href`. Inside the
// desktop host a service-relative `/api/...` address is made absolute with the public
// origin, as fetch calls are.

import { isDesktopHost, publicOrigin } from "../components/desktop-bridge/host";

export function safeUrl(value: unknown): string | null {
  if (typeof value !== "string") return null;
  const text = value.trim();
  if (!text) return null;
  // "//host" and "/\host" would leave the origin; control characters hide schemes.
  if (/[\u0000-\u001f\u007f]/.test(text)) return null;
  if (text.startsWith("/")) {
    if (text.startsWith("//") || text.startsWith("/\\")) return null;
    if (text.startsWith("/api/") && isDesktopHost()) return `${publicOrigin()}${text}`;
    return text;
  }
  try {
    const url = new URL(text);
    return url.protocol === "http:" || url.protocol === "https:" ? url.toString() : null;
  } catch {
    return null;
  }
}
