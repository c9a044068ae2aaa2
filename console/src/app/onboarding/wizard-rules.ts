// The onboarding wizard's rules, free of React: its draft in local storage, the prefill from the
// signed-in user, and the checks of the channel step.

import type { CompanyFields, UserProfile } from "../../lib/auth-context";
import { emailDomain, isFreeMailDomain } from "../../lib/auth-context";
import { isRecord } from "../../lib/storage";
import { DEFAULT_COUNTRY, DEFAULT_INDUSTRY, DEFAULT_TEAM_SIZE, DEFAULT_TIME_ZONE } from "./options";

export type WizardStep = 1 | 2 | 3;

/** What the wizard's fields hold. Secrets are kept apart (ChannelSecrets) and never drafted. */
export interface WizardFields extends CompanyFields {
  phoneNumber: string;
  appId: string;
}

export interface ChannelSecrets {
  appSecret: string;
  sharedSecret: string;
}

export interface WizardDraft extends WizardFields {
  step: WizardStep;
}

export const FIELD_KEYS = [
  "companyName",
  "legalEntityName",
  "website",
  "industry",
  "companySize",
  "supportEmail",
  "supportPhone",
  "country",
  "timezone",
  "arattaiDisplayName",
  "phoneNumber",
  "appId",
] as const satisfies readonly (keyof WizardFields)[];

export function emptyFields(): WizardFields {
  return Object.fromEntries(FIELD_KEYS.map((key) => [key, ""])) as unknown as WizardFields;
}

/** The non-empty members of a stored draft: text fields and a step of 1 to 3. */
export function restoredDraft(stored: unknown): Partial<WizardDraft> {
  if (!isRecord(stored)) return {};
  const restored: Partial<WizardDraft> = {};
  for (const key of FIELD_KEYS) {
    const value = stored[key];
    if (typeof value === "string" && value !== "") restored[key] = value;
  }
  const step = Number(stored.step);
  if (step === 1 || step === 2 || step === 3) restored.step = step;
  return restored;
}

/** A draft is written once one of the identifying fields holds something. */
export function shouldWriteDraft(fields: WizardFields): boolean {
  return [fields.companyName, fields.legalEntityName, fields.website, fields.supportEmail, fields.phoneNumber, fields.appId].some(
    (value) => value.trim() !== "",
  );
}

/** The stored form of the draft: exactly the drafted members, whatever else the caller holds. */
export function draftRecord(step: WizardStep, fields: WizardFields): WizardDraft {
  const record = { step } as WizardDraft;
  for (const key of FIELD_KEYS) record[key] = fields[key];
  return record;
}

function websiteFor(supportEmail: string): string {
  const domain = emailDomain(supportEmail);
  if (!domain || !domain.includes(".") || isFreeMailDomain(domain)) return "";
  return `https://${domain}`;
}

/** The fields with every empty one filled from the signed-in user, or from the wizard's defaults. */
export function prefilledFields(fields: WizardFields, user: UserProfile): WizardFields {
  const details = user.companyDetails;
  const next = { ...fields };
  const fill = (key: keyof WizardFields, value: () => string) => {
    if (!next[key]) next[key] = value();
  };
  fill("companyName", () => details.companyName || user.workspaceName);
  fill("legalEntityName", () => details.legalEntityName);
  fill("supportEmail", () => details.supportEmail || user.email);
  fill("website", () => details.website || websiteFor(next.supportEmail));
  fill("industry", () => details.industry || DEFAULT_INDUSTRY);
  fill("companySize", () => details.companySize || DEFAULT_TEAM_SIZE);
  fill("supportPhone", () => details.supportPhone);
  fill("phoneNumber", () => user.arattaiPhoneNumber || next.supportPhone);
  fill("country", () => details.country || DEFAULT_COUNTRY);
  fill("timezone", () => details.timezone || DEFAULT_TIME_ZONE);
  fill("arattaiDisplayName", () => details.arattaiDisplayName || next.companyName);
  return next;
}

// --- the channel step ---------------------------------------------------------------------

export const CHANNEL_MESSAGES = {
  missing: "Please enter your Arattai registered phone number, Client ID, and Client Secret.",
  emailAsClientId:
    "You entered an email address in the Client ID field. Please do not use your personal Arattai account login email. Your Client ID is generated inside Arattai Developer space -> Api console by clicking 'Add client'.",
  phoneFormat:
    "Phone number must be in E.164 international format starting with '+' followed by country code and digits (e.g. +919876543210).",
  clientIdLooksLikeEmail: "This looks like an email. Please use the Client ID from Api console, not your login email.",
  rejected:
    "Arattai Gateway rejected the provided credentials. Please ensure your Client ID and Secret from Developer space -> Api console are active. If you wish to save these credentials and test later, use 'Save & Continue Anyway'.",
  unreachable: "Failed to reach verification endpoint.",
  oauthNeedsClientId: "Please enter your Arattai Client ID (from Developer space -> Api console) first.",
  oauthEmailAsClientId: "Please enter the Client ID from Api console, not your personal login email.",
  oauthFailed: "Failed to launch Arattai OAuth authorization.",
} as const;

/** The typed number with blanks and dashes removed. */
export function normalizedPhone(typed: string): string {
  return typed.replace(/[\s-]/g, "");
}

export function isE164(phone: string): boolean {
  return /^\+[1-9]\d{7,14}$/.test(phone);
}

/** The first reason the channel step cannot be saved, or null. */
export function channelProblem(phone: string, appId: string, appSecret: string): string | null {
  if (!phone || !appId.trim() || !appSecret.trim()) return CHANNEL_MESSAGES.missing;
  if (appId.includes("@")) return CHANNEL_MESSAGES.emailAsClientId;
  if (!isE164(phone)) return CHANNEL_MESSAGES.phoneFormat;
  return null;
}

/** The first reason an OAuth authorisation cannot start, or null. */
export function oauthProblem(appId: string): string | null {
  if (!appId.trim()) return CHANNEL_MESSAGES.oauthNeedsClientId;
  if (appId.includes("@")) return CHANNEL_MESSAGES.oauthEmailAsClientId;
  return null;
}

/** "India" of "India (+91)", "UTC+05:30" of a time-zone label. */
export function firstWord(text: string): string {
  return text.trim().split(/\s+/)[0] ?? "";
}
