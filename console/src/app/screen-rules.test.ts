import { describe, expect, it } from "vitest";
import { isPlausibleEmail } from "./forgot-password/email-check";
import { biometricLabel } from "./login/biometric-label";
import { passwordStrength } from "./reset-password/strength";

describe("password strength", () => {
  it.each([
    ["abcdefg", "Too short (min 8 chars)", 1],
    ["abcdefgh", "Fair", 2],
    ["Abcdefgh", "Fair", 2],
    ["abcdefg1", "Fair", 2],
    ["Abcdefg1", "Strong", 3],
    ["abcdef1!", "Strong", 3],
    ["Abcdef1!", "Strong", 3],
  ])("%s is %s", (password, label, level) => {
    expect(passwordStrength(password)).toEqual({ label, level });
  });
});

describe("e-mail shape", () => {
  it.each([
    ["priya@acme.in", true],
    ["a@b.c", true],
    ["priya@acme", false],
    ["priya acme@x.in", false],
    ["@acme.in", false],
    ["priya@@acme.in", false],
  ])("%s", (email, ok) => {
    expect(isPlausibleEmail(email)).toBe(ok);
  });
});

describe("biometric label", () => {
  it.each([
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_4) AppleWebKit/605.1.15", "Touch ID"],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "Windows Hello"],
    ["Mozilla/5.0 (Linux; Android 14; Pixel 8)", "Fingerprint"],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)", "Touch ID"],
  ])("%s", (ua, label) => {
    expect(biometricLabel(ua)).toBe(label);
  });
});
