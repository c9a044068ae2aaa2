// The signed-in user as the console holds it, and the pure rules that build and change it.

import { isRecord, textOf } from "../storage";

export type WorkspaceRole = "OWNER" | "ADMIN" | "AGENT" | (string & {});

/** The company fields the console itself edits (profile and onboarding). */
export interface CompanyFields {
  companyName: string;
  legalEntityName: string;
  website: string;
  industry: string;
  companySize: string;
  supportEmail: string;
  supportPhone: string;
  country: string;
  timezone: string;
  arattaiDisplayName: string;
}

export interface CompanyDetails extends CompanyFields {
  /** The service adds further keys; they are kept as received. */
  [extra: string]: unknown;
}

export interface OrganizationEntry {
  id: string;
  name: string;
  role: WorkspaceRole;
  isArattaiConnected: boolean;
  phoneNumber?: string;
  orgId?: string;
  companyDetails?: CompanyDetails;
}

export interface UserProfile {
  id: string;
  name: string;
  email: string;
  role: WorkspaceRole;
  workspaceName: string;
  workspaceId: string;
  activeOrgId: string;
  avatarUrl: string;
  phoneNumber: string;
  jobTitle: string;
  twoFactorEnabled: boolean;
  isArattaiConnected: boolean;
  arattaiPhoneNumber: string;
  companyDetails: CompanyDetails;
  organizations: OrganizationEntry[];
  /** Only ever in memory, never cached: see cacheableProfile. */
  twoFactorSecret?: string;
  twoFactorRecoveryCodes?: string[];
  [extra: string]: unknown;
}

export const COMPANY_DETAIL_KEYS = [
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
] as const;

export function defaultCompanyDetails(): CompanyDetails {
  return {
    companyName: "",
    legalEntityName: "",
    website: "",
    industry: "",
    companySize: "",
    supportEmail: "",
    supportPhone: "",
    country: "",
    timezone: "",
    arattaiDisplayName: "",
  };
}

export function defaultProfile(): UserProfile {
  return {
    id: "",
    name: "",
    email: "",
    role: "OWNER",
    workspaceName: "",
    workspaceId: "",
    activeOrgId: "",
    avatarUrl: "",
    phoneNumber: "",
    jobTitle: "",
    twoFactorEnabled: false,
    isArattaiConnected: false,
    arattaiPhoneNumber: "",
    companyDetails: defaultCompanyDetails(),
    organizations: [],
  };
}

const TEXT_FIELDS = [
  "id",
  "name",
  "email",
  "role",
  "workspaceName",
  "workspaceId",
  "activeOrgId",
  "avatarUrl",
  "phoneNumber",
  "jobTitle",
  "arattaiPhoneNumber",
] as const;

/**
 * A record merged over the default profile. Known members of the wrong type (a null
 * avatar, a missing list) fall back to their defaults so that screens can rely on them.
 */
export function profileOver(source: unknown, base: UserProfile = defaultProfile()): UserProfile {
  const record = isRecord(source) ? source : {};
  const merged = { ...base, ...record } as UserProfile;
  for (const key of TEXT_FIELDS) {
    if (typeof merged[key] !== "string") merged[key] = base[key] ?? "";
  }
  if (!merged.role) merged.role = "OWNER";
  merged.twoFactorEnabled = merged.twoFactorEnabled === true;
  merged.isArattaiConnected = merged.isArattaiConnected === true;
  merged.companyDetails = companyDetailsOver(record.companyDetails, base.companyDetails);
  merged.organizations = Array.isArray(record.organizations)
    ? record.organizations.filter(isRecord).map(organizationEntry)
    : base.organizations;
  return merged;
}

function companyDetailsOver(source: unknown, base: CompanyDetails): CompanyDetails {
  const merged = { ...defaultCompanyDetails(), ...base, ...(isRecord(source) ? source : {}) } as CompanyDetails;
  for (const key of COMPANY_DETAIL_KEYS) {
    if (typeof merged[key] !== "string") merged[key] = "";
  }
  return merged;
}

function organizationEntry(record: Record<string, unknown>): OrganizationEntry {
  const entry: OrganizationEntry = {
    ...record,
    id: textOf(record.id),
    name: textOf(record.name),
    role: textOf(record.role) || "AGENT",
    isArattaiConnected: record.isArattaiConnected === true,
  };
  if (record.phoneNumber !== undefined) entry.phoneNumber = textOf(record.phoneNumber);
  if (record.orgId !== undefined) entry.orgId = textOf(record.orgId);
  if (isRecord(record.companyDetails)) entry.companyDetails = companyDetailsOver(record.companyDetails, defaultCompanyDetails());
  return entry;
}

/** A cached profile counts only when it is a record with a non-empty id. */
export function cachedProfileWithId(cached: unknown): UserProfile | null {
  if (!isRecord(cached) || typeof cached.id !== "string" || !cached.id) return null;
  return profileOver(cached);
}

/** What may be written to local storage: the profile without its two-factor material. */
export function cacheableProfile(user: UserProfile): Record<string, unknown> {
  const copy: Record<string, unknown> = { ...user };
  delete copy.twoFactorSecret;
  delete copy.twoFactorRecoveryCodes;
  return copy;
}

/**
 * Start-up: the current user overlaid with the service's, where company details merge,
 * in rising precedence, the defaults, the current, the cached profile's and the service's.
 * Only members a source actually holds take part, so a blank default never hides a value.
 */
export function overlayServiceUser(current: UserProfile, cached: unknown, service: Record<string, unknown>): UserProfile {
  const next = profileOver(service, current);
  const cachedDetails = isRecord(cached) ? cached.companyDetails : undefined;
  next.companyDetails = companyDetailsOver(
    { ...current.companyDetails, ...presentDetails(cachedDetails), ...presentDetails(service.companyDetails) },
    defaultCompanyDetails(),
  );
  return next;
}

function presentDetails(source: unknown): Record<string, unknown> {
  if (!isRecord(source)) return {};
  const present: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(source)) {
    if (value === undefined) continue;
    present[key] = (COMPANY_DETAIL_KEYS as readonly string[]).includes(key) && typeof value !== "string" ? "" : value;
  }
  return present;
}

/** The id screens send as `workspaceId`. */
export function activeWorkspaceId(user: Pick<UserProfile, "activeOrgId" | "workspaceId">): string {
  return user.activeOrgId || user.workspaceId || "";
}

export function isTenantAdmin(user: Pick<UserProfile, "role">): boolean {
  return user.role === "ADMIN" || user.role === "OWNER";
}

const FREE_MAIL_DOMAINS = new Set([
  "gmail.com",
  "googlemail.com",
  "yahoo.com",
  "yahoo.co.in",
  "yahoo.co.uk",
  "ymail.com",
  "rocketmail.com",
  "outlook.com",
  "hotmail.com",
  "hotmail.co.uk",
  "live.com",
  "msn.com",
  "icloud.com",
  "me.com",
  "mac.com",
  "aol.com",
  "proton.me",
  "protonmail.com",
  "pm.me",
  "zohomail.com",
  "zohomail.in",
  "gmx.com",
  "gmx.net",
  "gmx.de",
  "web.de",
  "mail.com",
  "yandex.com",
  "yandex.ru",
  "mail.ru",
  "rediffmail.com",
  "qq.com",
  "163.com",
  "126.com",
  "fastmail.com",
  "tutanota.com",
  "tuta.io",
  "hey.com",
]);

export function emailDomain(email: string): string {
  const at = email.lastIndexOf("@");
  return at < 0 ? "" : email.slice(at + 1).trim().toLowerCase();
}

export function isFreeMailDomain(domain: string): boolean {
  return FREE_MAIL_DOMAINS.has(domain.toLowerCase());
}

/** "https://" + the e-mail's domain, unless it is a common free mail provider's. */
export function websiteFromEmail(email: string): string {
  const domain = emailDomain(email);
  if (!domain || !domain.includes(".") || isFreeMailDomain(domain)) return "";
  return `https://${domain}`;
}

export function randomBase36(length: number): string {
  const bytes = new Uint8Array(length);
  crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => (b % 36).toString(36)).join("");
}

export interface RegistrationAnswer {
  user?: Record<string, unknown>;
  orgId?: unknown;
  workspaceId?: unknown;
}

/** The local profile made right after registration (the service's answer is thin). */
export function registeredProfile(input: { name: string; email: string; workspaceName: string }, answer: RegistrationAnswer): UserProfile {
  const userId = textOf(answer.user?.id) || `usr_${randomBase36(7)}`;
  const orgId = textOf(answer.orgId) || `org_${randomBase36(7)}`;
  const companyDetails: CompanyDetails = {
    ...defaultCompanyDetails(),
    companyName: input.workspaceName,
    website: websiteFromEmail(input.email),
    supportEmail: input.email,
    arattaiDisplayName: input.workspaceName,
  };
  return {
    ...defaultProfile(),
    id: userId,
    name: input.name,
    email: input.email,
    role: "OWNER",
    workspaceName: input.workspaceName,
    workspaceId: textOf(answer.workspaceId),
    activeOrgId: orgId,
    organizations: [{ id: orgId, name: input.workspaceName, role: "OWNER", isArattaiConnected: false, companyDetails }],
    jobTitle: "Workspace Owner",
    isArattaiConnected: false,
    avatarUrl: "",
    twoFactorEnabled: false,
    companyDetails,
  };
}

/** The local-only workspace switch used when the service refuses or cannot be reached. */
export function locallySwitchedProfile(user: UserProfile, workspaceId: string): UserProfile | null {
  const entry = user.organizations.find((org) => org.id === workspaceId);
  if (!entry) return null;
  const next: UserProfile = {
    ...user,
    activeOrgId: workspaceId,
    workspaceId,
    workspaceName: entry.name,
    role: entry.role,
    isArattaiConnected: entry.isArattaiConnected,
  };
  if (entry.phoneNumber) next.arattaiPhoneNumber = entry.phoneNumber;
  return next;
}

export type CompanyDetailsInput = Partial<Record<(typeof COMPANY_DETAIL_KEYS)[number], string>>;

/** New company details, the renamed workspace and the brand-profile body of `updateCompanyDetails`. */
export function withCompanyDetails(user: UserProfile, details: CompanyDetailsInput): { user: UserProfile; brandBody: Record<string, unknown> } {
  const current = user.companyDetails;
  const pick = (key: (typeof COMPANY_DETAIL_KEYS)[number], fallback: string) =>
    details[key] !== undefined ? details[key]! : current[key] ? current[key] : fallback;
  const nextDetails: CompanyDetails = {
    ...current,
    companyName: pick("companyName", user.workspaceName),
    legalEntityName: pick("legalEntityName", ""),
    website: pick("website", ""),
    industry: pick("industry", ""),
    companySize: pick("companySize", ""),
    supportEmail: pick("supportEmail", user.email),
    supportPhone: pick("supportPhone", user.phoneNumber || ""),
    country: pick("country", ""),
    timezone: pick("timezone", ""),
    arattaiDisplayName: pick("arattaiDisplayName", details.companyName || user.workspaceName),
  };
  const oldName = user.workspaceName;
  const workspaceName = details.companyName || user.workspaceName;
  const organizations = user.organizations.map((org) =>
    (user.activeOrgId && org.id === user.activeOrgId) || org.name === oldName
      ? { ...org, name: workspaceName, companyDetails: nextDetails }
      : org,
  );
  const brandBody = {
    workspaceId: user.workspaceId || user.activeOrgId || user.id || "",
    businessName: details.companyName,
    legalEntityName: details.legalEntityName,
    category: details.industry,
    websiteUrl: details.website,
    supportEmail: details.supportEmail,
    supportPhone: details.supportPhone,
    country: details.country,
    timeZone: details.timezone,
    arattaiDisplayName: details.arattaiDisplayName,
  };
  return { user: { ...user, workspaceName, companyDetails: nextDetails, organizations }, brandBody };
}
