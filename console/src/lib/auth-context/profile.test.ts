import { describe, expect, it } from "vitest";
import {
  cacheableProfile,
  defaultProfile,
  locallySwitchedProfile,
  overlayServiceUser,
  profileOver,
  registeredProfile,
  websiteFromEmail,
  withCompanyDetails,
} from "./profile";

describe("profile from the service", () => {
  it("merges company details: defaults < current < cached < service", () => {
    const current = profileOver({ id: "usr_1", companyDetails: { companyName: "Current", industry: "Retail", website: "https://cur.test" } });
    const cached = { id: "usr_1", companyDetails: { industry: "Cached industry", country: "India (+91)" } };
    const next = overlayServiceUser(current, cached, {
      id: "usr_1",
      name: "Priya",
      avatarUrl: null,
      companyDetails: { website: "https://svc.test", handle: "acme" },
    });
    expect(next.name).toBe("Priya");
    expect(next.avatarUrl).toBe("");
    expect(next.companyDetails).toMatchObject({
      companyName: "Current",
      industry: "Cached industry",
      country: "India (+91)",
      website: "https://svc.test",
      handle: "acme",
      timezone: "",
    });
  });

  it("never caches two-factor material", () => {
    const user = profileOver({ id: "usr_1", twoFactorSecret: "JBSWY3DPEHPK3PXP", twoFactorRecoveryCodes: ["VORNIC-AAAA-BBBB"] });
    const cached = cacheableProfile(user);
    expect(cached).not.toHaveProperty("twoFactorSecret");
    expect(cached).not.toHaveProperty("twoFactorRecoveryCodes");
    expect(cached.id).toBe("usr_1");
  });

  it("keeps organisations usable whatever the service sent", () => {
    const user = profileOver({ id: "u", organizations: [{ id: "ws_1", name: "A", role: "ADMIN" }, "junk"], role: "" });
    expect(user.organizations).toEqual([{ id: "ws_1", name: "A", role: "ADMIN", isArattaiConnected: false }]);
    expect(user.role).toBe("OWNER");
    expect(profileOver({ organizations: "none" }).organizations).toEqual([]);
  });
});

describe("registration profile", () => {
  it("builds the owner's first workspace from the service's ids", () => {
    const user = registeredProfile(
      { name: "Priya Raman", email: "priya@acme-retail.in", workspaceName: "Acme Retail" },
      { user: { id: "usr_17" }, orgId: "org_9", workspaceId: "ws_9" },
    );
    expect(user).toMatchObject({
      id: "usr_17",
      role: "OWNER",
      activeOrgId: "org_9",
      workspaceId: "ws_9",
      jobTitle: "Workspace Owner",
      isArattaiConnected: false,
      companyDetails: { companyName: "Acme Retail", website: "https://acme-retail.in", supportEmail: "priya@acme-retail.in", arattaiDisplayName: "Acme Retail" },
    });
    expect(user.organizations).toHaveLength(1);
    expect(user.organizations[0]).toMatchObject({ id: "org_9", name: "Acme Retail", role: "OWNER", isArattaiConnected: false });
  });

  it("makes up ids when the service gave none", () => {
    const user = registeredProfile({ name: "A", email: "a@b.co", workspaceName: "W" }, {});
    expect(user.id).toMatch(/^usr_[0-9a-z]{7}$/);
    expect(user.activeOrgId).toMatch(/^org_[0-9a-z]{7}$/);
  });

  it.each([
    ["owner@gmail.com", ""],
    ["owner@Outlook.com", ""],
    ["ops@shop.example.in", "https://shop.example.in"],
    ["no-domain", ""],
  ])("infers the website of %s", (email, website) => {
    expect(websiteFromEmail(email)).toBe(website);
  });
});

describe("local workspace switch", () => {
  const user = profileOver({
    id: "usr_1",
    activeOrgId: "ws_1",
    workspaceId: "ws_1",
    workspaceName: "Main",
    role: "OWNER",
    arattaiPhoneNumber: "+911111111111",
    organizations: [
      { id: "ws_1", name: "Main", role: "OWNER", isArattaiConnected: false },
      { id: "ws_2", name: "Second", role: "AGENT", isArattaiConnected: true, phoneNumber: "+919999999999" },
      { id: "ws_3", name: "Third", role: "ADMIN", isArattaiConnected: false, phoneNumber: "" },
    ],
  });

  it("takes the entry's name, role, connection and phone", () => {
    expect(locallySwitchedProfile(user, "ws_2")).toMatchObject({
      activeOrgId: "ws_2",
      workspaceId: "ws_2",
      workspaceName: "Second",
      role: "AGENT",
      isArattaiConnected: true,
      arattaiPhoneNumber: "+919999999999",
    });
  });

  it("keeps the phone when the entry has none, and ignores unknown ids", () => {
    expect(locallySwitchedProfile(user, "ws_3")?.arattaiPhoneNumber).toBe("+911111111111");
    expect(locallySwitchedProfile(user, "ws_404")).toBeNull();
  });
});

describe("company details update", () => {
  it("falls back to the workspace, the user and the current details", () => {
    const user = profileOver({
      id: "usr_1",
      email: "priya@acme.in",
      phoneNumber: "+915555555555",
      workspaceName: "Acme",
      activeOrgId: "ws_1",
      workspaceId: "ws_1",
      companyDetails: { legalEntityName: "Acme Pvt Ltd" },
      organizations: [{ id: "ws_1", name: "Acme", role: "OWNER", isArattaiConnected: false }],
    });
    const { user: next, brandBody } = withCompanyDetails(user, { industry: "Retail" });
    expect(next.companyDetails).toMatchObject({
      companyName: "Acme",
      legalEntityName: "Acme Pvt Ltd",
      industry: "Retail",
      supportEmail: "priya@acme.in",
      supportPhone: "+915555555555",
      arattaiDisplayName: "Acme",
    });
    expect(brandBody).toMatchObject({ workspaceId: "ws_1", category: "Retail", businessName: undefined });

    const renamed = withCompanyDetails(user, { companyName: "Acme Stores" });
    expect(renamed.user.workspaceName).toBe("Acme Stores");
    expect(renamed.user.organizations[0]).toMatchObject({ name: "Acme Stores" });
    expect(renamed.user.companyDetails.arattaiDisplayName).toBe("Acme Stores");
  });

  it("starts from the defaults for a signed-out profile", () => {
    expect(withCompanyDetails(defaultProfile(), {}).brandBody.workspaceId).toBe("");
  });
});
