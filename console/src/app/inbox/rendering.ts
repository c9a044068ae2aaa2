// How a message is drawn: its kind (by type or by the media address), its status line, the
// day separators, location and quick-reply details, and the quoted block.

import { isRecord, textOf } from "../../lib/storage";
import type { ReplyContext, ShownMessage } from "./model";

export type MessageKind = "image" | "document" | "audio" | "video" | "location" | "quick_replies" | "template" | "miniapp" | "text";

const EXTENSIONS: Record<"image" | "document" | "audio" | "video", string[]> = {
  image: ["jpg", "jpeg", "png", "webp", "gif"],
  document: ["pdf", "doc", "docx", "xls", "xlsx", "ppt", "pptx", "txt", "csv"],
  audio: ["mp3", "wav", "ogg", "m4a", "aac"],
  video: ["mp4", "mov", "webm"],
};

/** The lower-cased extension of an address's path, without query or fragment. */
export function extensionOf(url: string | undefined): string {
  if (!url) return "";
  const path = url.split(/[?#]/)[0];
  const name = path.slice(path.lastIndexOf("/") + 1);
  const dot = name.lastIndexOf(".");
  return dot >= 0 ? name.slice(dot + 1).toLowerCase() : "";
}

export function messageKind(message: Pick<ShownMessage, "type" | "mediaUrl">): MessageKind {
  const type = (message.type || "TEXT").toUpperCase();
  const extension = extensionOf(message.mediaUrl);
  for (const kind of ["image", "document", "audio", "video"] as const) {
    if (type === kind.toUpperCase() || (message.mediaUrl && EXTENSIONS[kind].includes(extension))) return kind;
  }
  if (type === "LOCATION") return "location";
  if (type === "QUICK_REPLIES") return "quick_replies";
  if (type === "TEMPLATE") return "template";
  if (type === "MINIAPP") return "miniapp";
  return "text";
}

export function isMediaKind(kind: MessageKind): kind is "image" | "document" | "audio" | "video" {
  return kind === "image" || kind === "document" || kind === "audio" || kind === "video";
}

export interface StatusLine {
  ticks: 0 | 1 | 2;
  label: string;
  tone: "read" | "delivered" | "sent" | "sending" | "failed";
}

export function statusLine(status: string | undefined): StatusLine {
  switch ((status ?? "").toLowerCase()) {
    case "read":
    case "seen":
      return { ticks: 2, label: "Seen by recipient", tone: "read" };
    case "delivered":
      return { ticks: 2, label: "Delivered to recipient", tone: "delivered" };
    case "sending":
    case "pending":
      return { ticks: 0, label: "Sending...", tone: "sending" };
    case "failed":
      return { ticks: 0, label: "Failed to deliver", tone: "failed" };
    default:
      return { ticks: 1, label: "Sent to Arattai", tone: "sent" };
  }
}

function sameDay(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

/** "Today", "Yesterday", else weekday, month and day in full, with the year when it is not this year. */
export function dayLabel(ms: number, now: number): string {
  const day = new Date(ms);
  const today = new Date(now);
  if (sameDay(day, today)) return "Today";
  const yesterday = new Date(today.getFullYear(), today.getMonth(), today.getDate() - 1);
  if (sameDay(day, yesterday)) return "Yesterday";
  return day.toLocaleDateString("en-US", {
    weekday: "long",
    month: "long",
    day: "numeric",
    ...(day.getFullYear() !== today.getFullYear() ? { year: "numeric" } : {}),
  });
}

/** Whether a day separator goes before the message at `index`. */
export function startsNewDay(messages: Pick<ShownMessage, "createdAt">[], index: number): boolean {
  if (index === 0) return true;
  return !sameDay(new Date(messages[index - 1].createdAt), new Date(messages[index].createdAt));
}

export interface LocationDetails {
  name: string;
  address: string;
  mapsUrl: string;
}

export function locationDetails(message: Pick<ShownMessage, "text" | "metadata">): LocationDetails {
  const location = isRecord(message.metadata?.location) ? message.metadata.location : {};
  const text = message.text ?? "";
  const dash = text.indexOf("-");
  const name = textOf(location.name).trim() || (dash >= 0 ? text.slice(0, dash).trim() : "") || "Location Pin";
  const address = textOf(location.address).trim() || (dash >= 0 ? text.slice(dash + 1).trim() : "");
  const lat = String(location.latitude ?? "").trim();
  const lng = String(location.longitude ?? "").trim();
  const query = lat && lng ? `${lat},${lng}` : text;
  return { name, address, mapsUrl: `https://www.google.com/maps/search/?api=1&query=${encodeURIComponent(query)}` };
}

export function quickReplyDetails(message: Pick<ShownMessage, "text" | "metadata">): { prompt: string; options: string[] } {
  const quick = isRecord(message.metadata?.quickReplies) ? message.metadata.quickReplies : {};
  const options = Array.isArray(quick.options)
    ? quick.options
        .map((option) => {
          if (isRecord(option)) return textOf(option.label) || textOf(option.title) || textOf(option.text) || textOf(option.name);
          return option === null || option === undefined ? "" : String(option);
        })
        .map((label) => label.trim())
        .filter(Boolean)
    : [];
  return { prompt: textOf(quick.prompt) || message.text, options };
}

/** The address a mini-app card opens: the last http(s) address in its text. */
export function miniAppAddress(text: string): string | null {
  const found = text.match(/https?:\/\/\S+/g);
  return found ? found[found.length - 1] : null;
}

/** A quoted message's text: its own, or "[" + type + "]" for media, or "[Message]". */
export function quotePreview(message: Pick<ShownMessage, "text" | "type" | "mediaUrl">): string {
  if (message.text) return message.text;
  if (message.mediaUrl) return `[${message.type || "Attachment"}]`;
  return "[Message]";
}

export function replyContextOf(message: ShownMessage): ReplyContext {
  return {
    id: message.id,
    arattaiMessageId: message.arattaiMessageId || textOf(message.metadata?.arattaiMessageId),
    senderName: message.senderName,
    text: quotePreview(message),
  };
}

/** The quoted message a message carries in its metadata, when it has one worth drawing. */
export function quotedBlock(message: Pick<ShownMessage, "metadata">): ReplyContext | null {
  const reply = message.metadata?.replyTo;
  if (!isRecord(reply)) return null;
  const context = {
    id: textOf(reply.id),
    arattaiMessageId: textOf(reply.arattaiMessageId),
    senderName: textOf(reply.senderName),
    text: textOf(reply.text),
  };
  return context.id || context.arattaiMessageId || context.text ? context : null;
}

export type Direction = "Inbound (Customer to Brand)" | "Outbound (Brand to Customer)" | "Internal Team Note";

export function directionLabel(message: Pick<ShownMessage, "sender">): Direction {
  if (message.sender === "internal_note") return "Internal Team Note";
  return message.sender === "customer" ? "Inbound (Customer to Brand)" : "Outbound (Brand to Customer)";
}

/** The name a downloaded file is saved under. */
export function downloadName(message: Pick<ShownMessage, "mediaUrl" | "metadata">): string {
  const given = textOf(message.metadata?.fileName).trim();
  if (given) return given;
  const path = (message.mediaUrl ?? "").split(/[?#]/)[0];
  const last = path.slice(path.lastIndexOf("/") + 1);
  try {
    return decodeURIComponent(last) || "media_file";
  } catch {
    return last || "media_file";
  }
}

/** Size in KB with one decimal. */
export function kilobytes(bytes: number): string {
  return `${(Math.max(0, bytes) / 1024).toFixed(1)} KB`;
}
