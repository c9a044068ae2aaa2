// What the composer and the send dialogs put on the wire (POST /api/messages/send), the local
// message shown before the service answers, and the banner that follows a refused reply.

import { textOf } from "../../lib/storage";
import type { Attachment, LocationFields, QuickReplyFields } from "./canned";
import { clockTime, type ReplyContext, type ShownMessage } from "./model";

export const EXPIRED_WINDOW_BANNER =
  "The customer message window has expired. Standard text is locked. Please send an approved Arattai template.";
export const OAUTH_EXPIRED_BANNER =
  "Arattai OAuth session expired. Please re-authenticate your connection in Settings -> Arattai.";
export const NOT_CONNECTED_BANNER =
  "Arattai account is not connected. Connect in Settings -> Arattai to dispatch live messages to external recipients.";

export interface BannerLink {
  label: string;
  to: string;
}

export function bannerLink(text: string): BannerLink {
  const lower = text.toLowerCase();
  if (lower.includes("arattai") || lower.includes("oauth") || lower.includes("connect in settings")) {
    return { label: "Channel Settings →", to: "/settings/arattai" };
  }
  return { label: "Browse Approved Templates →", to: "/templates" };
}

/** The banner after a refused reply: the OAuth sentence for a 401 or OAUTH_EXPIRED, else the service's details or error. */
export function refusedReplyBanner(status: number, data: Record<string, unknown>): string | null {
  const error = textOf(data.error);
  if (error === "OAUTH_EXPIRED" || status === 401) return OAUTH_EXPIRED_BANNER;
  const details = textOf(data.details);
  return details || error || null;
}

export interface Base {
  conversationId: string;
  workspaceId: string;
}

export function replyBody(base: Base, text: string, attachment: Attachment | null, replyTo: ReplyContext | null): Record<string, unknown> {
  return {
    ...base,
    text,
    ...(attachment ? { mediaUrl: attachment.url, mediaType: attachment.kind } : {}),
    ...(replyTo ? { replyTo, replyToMessageId: replyTo.id } : {}),
  };
}

export function noteBody(base: Base, text: string, authorName: string, replyTo: ReplyContext | null): Record<string, unknown> {
  return {
    ...base,
    text,
    isInternalNote: true,
    authorName: authorName || "Agent",
    ...(replyTo ? { replyTo, replyToMessageId: replyTo.id } : {}),
  };
}

/** The members a location send adds to the body: name and address trimmed and left out when empty. */
export function locationPayload(fields: LocationFields): { location: Record<string, string> } {
  const name = fields.name.trim();
  const address = fields.address.trim();
  return {
    location: {
      ...(name ? { name } : {}),
      ...(address ? { address } : {}),
      latitude: fields.latitude.trim(),
      longitude: fields.longitude.trim(),
    },
  };
}

export function quickRepliesPayload(fields: QuickReplyFields): { quickReplies: { prompt: string; options: string[] } } {
  return { quickReplies: { prompt: fields.prompt.trim(), options: cleanOptions(fields.options) } };
}

export function cleanOptions(options: string[]): string[] {
  return options.map((o) => o.trim()).filter(Boolean);
}

export function locationText(fields: LocationFields): string {
  const name = fields.name.trim();
  if (name) return `${name} (${fields.address.trim()})`;
  return `${fields.latitude.trim()}, ${fields.longitude.trim()}`;
}

/** The conversation's last message in the list right after a send. */
export function sentSnippet(mode: "reply" | "note", text: string, attachment: Attachment | null): string {
  if (mode === "note") return `[Note] ${text}`;
  if (attachment) return `[${attachment.kind.toUpperCase()}] ${text || attachment.fileName}`;
  return text;
}

export function localMessage(input: {
  id: string;
  now: number;
  sender: "agent" | "internal_note";
  senderName: string;
  text: string;
  type: string;
  mediaUrl?: string;
  metadata?: Record<string, unknown> | null;
}): ShownMessage {
  return {
    id: input.id,
    sender: input.sender,
    senderName: input.senderName,
    text: input.text,
    createdAt: input.now,
    timestamp: clockTime(input.now),
    ...(input.sender === "internal_note" ? {} : { status: "sending" }),
    type: input.type,
    ...(input.mediaUrl ? { mediaUrl: input.mediaUrl } : {}),
    metadata: input.metadata ?? null,
    reactions: [],
  };
}
