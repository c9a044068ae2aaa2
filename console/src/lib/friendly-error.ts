// Turns whatever a failure produced into a sentence fit to show a user. Texts that look
// like internal failures (store errors, script errors, network plumbing) are replaced by
// the fallback so that they never reach the screen.

export const DEFAULT_ERROR_FALLBACK =
  "Something went wrong while completing your request. Please try again shortly.";

export const ACCOUNT_MISSING_MESSAGE =
  "Account does not exist. Please check your email or register a new workspace.";

const INTERNAL_FAILURE_PATTERNS: RegExp[] = [
  /sqlite/i, // also the store's own error codes (SQLITE_BUSY, SQLITE_CONSTRAINT, ...)
  /no such table/i,
  /no such column/i,
  /syntax error/i,
  /typeerror/i,
  /referenceerror/i,
  /rangeerror/i,
  /cannot read propert/i,
  /is not a function/i,
  /econnrefused/i,
  /etimedout/i,
  /failed to fetch/i,
  /networkerror/i,
  /internal server error/i,
  /status code 5\d\d/i,
  /\[object object\]/i,
  /eval/i,
  /chunkloaderror/i, // the script loader's load failure
  /dynamically imported module/i,
  /worker/i,
  /stack trace/i,
  /uncaught/i,
  /database/i,
  /foreign key/i,
  /unique constraint/i,
  /sql/i,
  /undefined is not/i,
  /\bvite\b/i, // the script bundler
  /rolldown/i,
];

export function friendlyErrorMessage(error: unknown, fallback: string = DEFAULT_ERROR_FALLBACK): string {
  if (error === null || error === undefined) return fallback;
  const text = errorText(error).trim();
  if (!text) return fallback;
  const lower = text.toLowerCase();
  if (lower.includes("account doesnt exists") || lower.includes("account does not exist")) {
    return ACCOUNT_MISSING_MESSAGE;
  }
  if (INTERNAL_FAILURE_PATTERNS.some((pattern) => pattern.test(text))) return fallback;
  return text;
}

function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  try {
    return String(error);
  } catch {
    return "";
  }
}
