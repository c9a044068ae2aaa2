import { describe, expect, it } from "vitest";
import { desktopRedirectTarget, isPublicSitePath } from "./index";
import { isDesktopHost, publicOrigin } from "./host";

const browserLocation = { origin: "https://app.vornic.test", protocol: "https:" };

describe("desktop detection", () => {
  it.each([
    ["the IPC bridge object", { __VORNIC_IPC__: { invoke: () => Promise.resolve() } }, true, true, true],
    ["the host namespace object", { __VORNIC__: {} }, true, true, true],
    ["the second flag present but false", { isLinuxDesktop: false }, true, false, false],
    ["isDesktopApp exactly true", { isDesktopApp: true }, true, false, false],
    ["isDesktopApp as text", { isDesktopApp: "true" }, false, false, false],
    ["the custom scheme origin", { location: { origin: "vornic://localhost", protocol: "vornic:" } }, true, true, false],
    ["a custom scheme whose origin reads null", { location: { origin: "null", protocol: "vornic:" } }, true, true, false],
    ["the plain-HTTP local origin", { location: { origin: "http://vornic.localhost:1420", protocol: "http:" } }, true, true, false],
    ["an ordinary browser page", {}, false, false, false],
  ])("%s", (_, extra, full, root, admin) => {
    const win = { location: browserLocation, ...extra } as never;
    expect(isDesktopHost(win, "full")).toBe(full);
    expect(isDesktopHost(win, "root")).toBe(root);
    expect(isDesktopHost(win, "admin")).toBe(admin);
  });
});

describe("desktop redirects", () => {
  it.each([
    ["/", { id: "usr_1" }, "/inbox"],
    ["/product/inbox", { id: "usr_1" }, "/inbox"],
    ["/solutions/retail", null, "/login"],
    ["/docs", { id: "" }, "/login"],
    ["/docs/api", "not a record", "/login"],
    ["/login", { id: "usr_1" }, null],
    ["/inbox", null, null],
    ["/productivity-tips", null, "/login"],
  ])("%s with cached %j goes to %s", (path, cached, target) => {
    expect(desktopRedirectTarget(path, cached)).toBe(target);
  });

  it("knows the public-site paths", () => {
    expect(["/", "/product", "/solutions/x", "/docs"].every(isPublicSitePath)).toBe(true);
    expect(["/login", "/inbox", "/register"].some(isPublicSitePath)).toBe(false);
  });
});

describe("public origin", () => {
  it("drops trailing slashes", () => {
    expect(publicOrigin("https://app.vornic.test///")).toBe("https://app.vornic.test");
    expect(publicOrigin()).toBe("https://app.example.test");
  });
});
