import { describe, expect, it } from "vitest";
import { defaultProfile, type UserProfile } from "../../lib/auth-context";
import { COUNTRIES, INDUSTRIES, TIME_ZONES } from "./options";
import {
  channelProblem,
  CHANNEL_MESSAGES,
  draftRecord,
  emptyFields,
  normalizedPhone,
  oauthProblem,
  prefilledFields,
  restoredDraft,
  shouldWriteDraft,
} from "./wizard-rules";

describe("option lists", () => {
  it("holds every country, industry and time zone", () => {
    expect(COUNTRIES).toHaveLength(197);
    expect([COUNTRIES[0], COUNTRIES.at(-1), COUNTRIES.find((c) => c.startsWith("India"))]).toEqual([
      "Afghanistan (+93)",
      "Zimbabwe (+263)",
      "India (+91)",
    ]);
    expect(INDUSTRIES).toHaveLength(33);
    expect(TIME_ZONES).toHaveLength(39);
  });
});

describe("draft", () => {
  it("restores only non-empty texts and a valid step", () => {
    expect(restoredDraft({ step: 2, companyName: "Acme", website: "", appId: 7, appSecret: "leak", phoneNumber: "+91" })).toEqual({
      step: 2,
      companyName: "Acme",
      phoneNumber: "+91",
    });
    expect(restoredDraft({ step: "3" }).step).toBe(3);
    expect(restoredDraft({ step: 4 })).toEqual({});
    expect(restoredDraft("not a draft")).toEqual({});
  });

  it("is written once an identifying field is filled, and never carries secrets", () => {
    expect(shouldWriteDraft({ ...emptyFields(), industry: "Other Business", country: "India (+91)" })).toBe(false);
    expect(shouldWriteDraft({ ...emptyFields(), appId: "ArattaiBusiness.1" })).toBe(true);
    const fields = { ...emptyFields(), companyName: "Acme", appSecret: "secret", sharedSecret: "whsec" } as ReturnType<typeof emptyFields>;
    const record = draftRecord(2, fields);
    expect(Object.keys(record).sort()).toEqual(
      ["step", "companyName", "legalEntityName", "website", "industry", "companySize", "supportEmail", "supportPhone", "country", "timezone", "arattaiDisplayName", "phoneNumber", "appId"].sort(),
    );
    expect(JSON.stringify(record)).not.toContain("secret");
  });
});

describe("prefill", () => {
  const user = (overrides: Partial<UserProfile>): UserProfile => ({ ...defaultProfile(), ...overrides });

  it("fills empty fields from the user and the defaults", () => {
    const filled = prefilledFields(emptyFields(), user({ email: "priya@acme-retail.in", workspaceName: "Acme Retail" }));
    expect(filled).toMatchObject({
      companyName: "Acme Retail",
      website: "https://acme-retail.in",
      supportEmail: "priya@acme-retail.in",
      industry: "Software, IT & Technology",
      companySize: "1-5 support agents (Solo / Emerging)",
      country: "India (+91)",
      timezone: "UTC+05:30 (India Standard Time — New Delhi, Mumbai, Kolkata, Chennai)",
      arattaiDisplayName: "Acme Retail",
    });
  });

  it("keeps what is typed, uses stored details and skips free mail domains", () => {
    const stored = user({
      email: "owner@gmail.com",
      arattaiPhoneNumber: "+919876543210",
      companyDetails: { ...defaultProfile().companyDetails, companyName: "Acme Foods", supportPhone: "+914400000000", industry: "Other Business" },
    });
    const filled = prefilledFields({ ...emptyFields(), legalEntityName: "Typed Ltd" }, stored);
    expect(filled).toMatchObject({
      companyName: "Acme Foods",
      legalEntityName: "Typed Ltd",
      website: "",
      industry: "Other Business",
      supportPhone: "+914400000000",
      phoneNumber: "+919876543210",
      arattaiDisplayName: "Acme Foods",
    });
  });
});

describe("channel checks", () => {
  it.each([
    ["+91 98765-43210", "ArattaiBusiness.1000", "s", null],
    ["98765 43210", "ArattaiBusiness.1000", "s", CHANNEL_MESSAGES.phoneFormat],
    ["+0123456789", "ArattaiBusiness.1000", "s", CHANNEL_MESSAGES.phoneFormat],
    ["+9198765432101234", "ArattaiBusiness.1000", "s", CHANNEL_MESSAGES.phoneFormat],
    ["+919876543210", "me@arattai.in", "s", CHANNEL_MESSAGES.emailAsClientId],
    ["+919876543210", "ArattaiBusiness.1000", "  ", CHANNEL_MESSAGES.missing],
    ["", "ArattaiBusiness.1000", "s", CHANNEL_MESSAGES.missing],
  ])("%s / %s", (typed, appId, secret, problem) => {
    expect(channelProblem(normalizedPhone(typed), appId, secret)).toBe(problem);
  });

  it("asks OAuth for a client id that is not an e-mail", () => {
    expect(oauthProblem(" ")).toBe(CHANNEL_MESSAGES.oauthNeedsClientId);
    expect(oauthProblem("me@arattai.in")).toBe(CHANNEL_MESSAGES.oauthEmailAsClientId);
    expect(oauthProblem("ArattaiBusiness.1000")).toBeNull();
  });
});
