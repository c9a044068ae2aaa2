// The template, mini-app and contact lists of the send dialogs, read from the service's
// answers. A route that is not there (404) counts as an empty list.

import { isRecord, textOf } from "../../lib/storage";
import type { Answer } from "./inbox-api";
import { recordsOf } from "./model";

export interface TemplateChoice {
  id: string;
  name: string;
  status: string;
  bodyText: string;
}

export interface MiniAppChoice {
  id: string;
  name: string;
  url: string;
  description: string;
  isPinned: boolean;
}

export interface ContactChoice {
  id: string;
  name: string;
  phoneNumber: string;
}

/** Approved templates only; the service may name the body `bodyText` or `body_text`. */
export function approvedTemplates(answer: Answer): TemplateChoice[] {
  if (!answer.ok) return [];
  return recordsOf(answer.data.templates)
    .map((t) => ({
      id: textOf(t.id),
      name: textOf(t.name),
      status: textOf(t.status),
      bodyText: textOf(t.bodyText) || textOf(t.body_text),
    }))
    .filter((t) => t.id && t.status.toUpperCase() === "APPROVED");
}

export function miniApps(answer: Answer): MiniAppChoice[] {
  if (!answer.ok || answer.data.success === false) return [];
  return recordsOf(answer.data.miniApps)
    .map((m) => ({
      id: textOf(m.id),
      name: textOf(m.name),
      url: textOf(m.url),
      description: textOf(m.description),
      isPinned: m.isPinned === true || m.is_pinned === true || m.is_pinned === 1 || m.isPinned === 1,
    }))
    .filter((m) => m.id);
}

export function contacts(answer: Answer): ContactChoice[] {
  if (!answer.ok) return [];
  return recordsOf(answer.data.contacts)
    .map((c) => ({ id: textOf(c.id), name: textOf(c.name), phoneNumber: textOf(c.phoneNumber) }))
    .filter((c) => c.id);
}

/** The text of the local message of a template send: its body, else its name. */
export function templateText(template: TemplateChoice): string {
  return template.bodyText || template.name;
}

/** The text of the local message of a mini-app send: name, description and address on their own lines. */
export function miniAppText(app: MiniAppChoice): string {
  return `${app.name}\n${app.description}\n${app.url}`;
}

export function conversationIdOf(answer: Answer): string | null {
  const conversation = answer.data.conversation;
  return answer.ok && isRecord(conversation) && textOf(conversation.id) ? textOf(conversation.id) : null;
}
