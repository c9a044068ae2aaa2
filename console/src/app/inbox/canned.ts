// Canned responses in the composer: the built-in pair, the normalised workspace list, the slash
// menu's query and matches, and what picking a response does to the composer.

import { isRecord, textOf } from "../../lib/storage";
import { parseMetadata } from "./model";

export interface CannedResponse {
  id: string;
  shortcut: string;
  title: string;
  message: string;
  type: string;
  metadata: Record<string, unknown>;
}

export const BUILT_IN_CANNED: CannedResponse[] = [
  {
    id: "builtin_welcome",
    shortcut: "welcome",
    title: "Greeting & Welcome",
    message: "Hello! Thank you for contacting our team. How can we assist you today?",
    type: "TEXT",
    metadata: {},
  },
  {
    id: "builtin_hours",
    shortcut: "hours",
    title: "Operating Hours",
    message: "Our live desk is active Monday through Friday, 09:00 to 18:00 IST. We will attend to your inquiry shortly.",
    type: "TEXT",
    metadata: {},
  },
];

/** The workspace's list normalised, or null when it is not a non-empty list. */
export function normaliseCanned(value: unknown): CannedResponse[] | null {
  if (!Array.isArray(value) || value.length === 0) return null;
  const list = value.filter(isRecord).map((entry, index) => ({
    id: textOf(entry.id) || `canned_${index}`,
    shortcut: textOf(entry.shortcut),
    title: textOf(entry.title),
    message: textOf(entry.message),
    type: (textOf(entry.type) || "TEXT").toUpperCase(),
    metadata: parseMetadata(entry.metadata) ?? {},
  }));
  return list.length ? list : null;
}

/** The slash query at the end of the composer text: "/" at the start or after white space, then letters, digits, "_" or "-". */
export function slashQuery(text: string): { query: string; start: number } | null {
  const match = /(^|\s)\/([A-Za-z0-9_-]*)$/.exec(text);
  if (!match) return null;
  return { query: match[2].toLowerCase(), start: match.index + match[1].length };
}

export function matchingCanned(list: CannedResponse[], query: string): CannedResponse[] {
  if (!query) return list;
  return list.filter((r) =>
    [r.shortcut, r.title, r.message, r.type].some((field) => field.toLowerCase().includes(query)),
  );
}

export function matchCountText(count: number): string {
  return `${count} ${count === 1 ? "match" : "matches"}`;
}

/** The composer text with "/" put at its end, after a blank when the text does not end with one. */
export function withSlash(text: string): string {
  if (!text || /\s$/.test(text)) return `${text}/`;
  return `${text} /`;
}

export interface LocationFields {
  name: string;
  address: string;
  latitude: string;
  longitude: string;
}

export interface QuickReplyFields {
  prompt: string;
  options: string[];
}

export interface Attachment {
  kind: string;
  url: string;
  fileName: string;
  size: number;
}

export type CannedPick =
  | { action: "text"; text: string }
  | { action: "location"; text: string; location: Partial<LocationFields>; toast: string }
  | { action: "quick_replies"; text: string; quickReplies: Partial<QuickReplyFields>; toast: string }
  | { action: "media"; text: string; attachment: Attachment; toast: string }
  | { action: "template"; text: string; toast: string };

function coordinate(value: unknown): string | undefined {
  if (value === undefined || value === null || value === "") return undefined;
  return String(value);
}

/**
 * Picking a response: the slash and what follows it are replaced (the text before the slash
 * stays), and by its type the response fills a dialog, attaches a file or appends its message.
 */
export function pickCanned(text: string, response: CannedResponse): CannedPick {
  const found = slashQuery(text);
  const before = found ? text.slice(0, found.start) : text;
  const meta = response.metadata;
  const type = response.type.toUpperCase();
  if (type === "LOCATION" && isRecord(meta.location)) {
    const location = meta.location;
    return {
      action: "location",
      text: before,
      location: {
        name: textOf(location.name),
        address: textOf(location.address),
        ...(coordinate(location.latitude) !== undefined ? { latitude: coordinate(location.latitude) } : {}),
        ...(coordinate(location.longitude) !== undefined ? { longitude: coordinate(location.longitude) } : {}),
      },
      toast: `Loaded location shortcut: /${response.shortcut}`,
    };
  }
  if (type === "QUICK_REPLIES" && isRecord(meta.quickReplies)) {
    const quick = meta.quickReplies;
    const options = Array.isArray(quick.options) ? quick.options.map((o) => (typeof o === "string" ? o : textOf(isRecord(o) ? o.label ?? o.title ?? o.text : o))).filter((o) => o !== "") : [];
    return {
      action: "quick_replies",
      text: before,
      quickReplies: { prompt: textOf(quick.prompt) || response.message, ...(options.length ? { options } : {}) },
      toast: `Loaded quick reply shortcut: /${response.shortcut}`,
    };
  }
  if (["IMAGE", "DOCUMENT", "AUDIO", "VIDEO", "MEDIA"].includes(type) && textOf(meta.mediaUrl)) {
    const kind = textOf(meta.mediaType) || (type === "MEDIA" ? "image" : type.toLowerCase());
    const fileName = textOf(meta.fileName) || `${kind}_file`;
    const size = Number(meta.fileSize);
    return {
      action: "media",
      text: response.message === fileName ? before : before + response.message,
      attachment: { kind, url: textOf(meta.mediaUrl), fileName, size: Number.isFinite(size) ? size : 0 },
      toast: `Loaded media shortcut: /${response.shortcut}`,
    };
  }
  if (type === "TEMPLATE") {
    return { action: "template", text: before + response.message, toast: `Loaded template shortcut: /${response.shortcut}` };
  }
  return { action: "text", text: before + response.message };
}
