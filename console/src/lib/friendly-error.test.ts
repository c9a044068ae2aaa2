import { describe, expect, it } from "vitest";
import { DEFAULT_ERROR_FALLBACK, friendlyErrorMessage } from "./friendly-error";

const FALLBACK = "Unable to sign in. Please verify your credentials or register a new workspace.";

describe("friendlyErrorMessage", () => {
  it.each([
    ["a service sentence is shown unchanged", "Invalid email or password. Please verify your credentials.", "Invalid email or password. Please verify your credentials."],
    ["surrounding blanks are trimmed", "  Invitation link has expired  ", "Invitation link has expired"],
    ["a missing table is hidden", "D1: no such table: users", FALLBACK],
    ["a word containing eval is hidden", "Profile retrieval failed", FALLBACK],
    ["a network failure is hidden", new TypeError("Failed to fetch"), FALLBACK],
    ["a 5xx status text is hidden", "Request failed with status code 503", FALLBACK],
    ["a plain object is hidden", { reason: "x" }, FALLBACK],
    ["store error codes are hidden", "SQLITE_BUSY: database is locked", FALLBACK],
    ["a unique-constraint failure is hidden", "UNIQUE constraint failed: users.email", FALLBACK],
    ["script errors are hidden", "Cannot read properties of undefined (reading 'id')", FALLBACK],
    ["the bundler's name is hidden", "[vite] failed to load module", FALLBACK],
    ["an invitation is not mistaken for the bundler", "This invite was already accepted.", "This invite was already accepted."],
    ["an empty text gives the fallback", "   ", FALLBACK],
    ["nothing gives the fallback", undefined, FALLBACK],
    ["an error's message is used", new Error("Your account is frozen."), "Your account is frozen."],
  ])("%s", (_, error, expected) => {
    expect(friendlyErrorMessage(error, FALLBACK)).toBe(expected);
  });

  it.each(["Account doesnt exists", "ERROR: account does not exist for that id"])("names a missing account (%s)", (text) => {
    expect(friendlyErrorMessage(text)).toBe("Account does not exist. Please check your email or register a new workspace.");
  });

  it("has a default fallback", () => {
    expect(friendlyErrorMessage(null)).toBe(DEFAULT_ERROR_FALLBACK);
    expect(DEFAULT_ERROR_FALLBACK).toBe("Something went wrong while completing your request. Please try again shortly.");
  });
});
