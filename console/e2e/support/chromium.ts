// Finds the system Chromium: CHROMIUM_PATH, else the first chromium on PATH. No browser is downloaded.
import { accessSync, constants, existsSync } from "node:fs";
import { delimiter, join } from "node:path";
import { chromium, type Browser } from "playwright-core";
import { CONSOLE_DIST } from "./service";

const NAMES = ["chromium", "chromium-browser", "google-chrome", "google-chrome-stable"];

export function findChromium(): string | null {
  const configured = process.env.CHROMIUM_PATH;
  if (configured && executable(configured)) return configured;
  for (const dir of (process.env.PATH ?? "").split(delimiter)) {
    if (!dir) continue;
    for (const name of NAMES) {
      const candidate = join(dir, name);
      if (executable(candidate)) return candidate;
    }
  }
  return null;
}

function executable(path: string): boolean {
  try {
    accessSync(path, constants.X_OK);
    return true;
  } catch {
    return false;
  }
}

/**
 * Flags for a quiet headless Chromium on a machine without outside network. Playwright's
 * launch() adds --no-sandbox and a fresh temporary --user-data-dir itself.
 */
export const CHROMIUM_ARGS = [
  "--headless",
  "--disable-gpu",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

/** The system Chromium, launched headless for a suite that needs the built console. */
export async function launchConsoleBrowser(): Promise<Browser> {
  if (!existsSync(join(CONSOLE_DIST, "index.html"))) throw new Error(`the console is not built: ${CONSOLE_DIST}/index.html is missing`);
  const executablePath = findChromium();
  if (!executablePath) throw new Error("no Chromium found: install Debian's chromium or set CHROMIUM_PATH");
  return chromium.launch({ executablePath, args: CHROMIUM_ARGS });
}
