// The colour theme: stored under `theme` as "light", "dark" or "system" (default "light"),
// applied as a class of the resolved name on the root element. index.html carries the same
// logic inline so that the first paint already has the right theme.

import { localStore, STORAGE_KEYS } from "./storage";

export type ThemeSetting = "light" | "dark" | "system";
export type ResolvedTheme = "light" | "dark";

export const DEFAULT_THEME: ThemeSetting = "light";

export function parseThemeSetting(text: string | null | undefined): ThemeSetting {
  return text === "light" || text === "dark" || text === "system" ? text : DEFAULT_THEME;
}

export function readThemeSetting(): ThemeSetting {
  return parseThemeSetting(localStore.readText(STORAGE_KEYS.theme));
}

export function saveThemeSetting(setting: ThemeSetting): void {
  localStore.writeText(STORAGE_KEYS.theme, setting);
}

export function systemPrefersDark(): boolean {
  try {
    return window.matchMedia("(prefers-color-scheme: dark)").matches;
  } catch {
    return false;
  }
}

export function resolveTheme(setting: ThemeSetting, prefersDark: boolean): ResolvedTheme {
  if (setting === "system") return prefersDark ? "dark" : "light";
  return setting;
}

/** Applies the resolved theme with every CSS transition switched off for the change. */
export function applyResolvedTheme(resolved: ResolvedTheme, doc: Document = document): void {
  const root = doc.documentElement;
  const already = root.classList.contains(resolved) && !root.classList.contains(resolved === "dark" ? "light" : "dark");
  if (already && root.style.colorScheme === resolved) return;
  const freeze = doc.createElement("style");
  freeze.textContent = "*,*::before,*::after{transition:none!important}";
  doc.head.appendChild(freeze);
  root.classList.remove(resolved === "dark" ? "light" : "dark");
  root.classList.add(resolved);
  root.style.colorScheme = resolved;
  // Reading a computed style forces the change to be laid out before transitions return.
  void doc.defaultView?.getComputedStyle(root).opacity;
  setTimeout(() => freeze.remove(), 1);
}
