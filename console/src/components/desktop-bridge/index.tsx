// Draws nothing. Inside the desktop host it sends the marketing paths to the console and
// routes every `/api/...` call to the service's public origin.

import { useEffect } from "react";
import { useLocation, useNavigate } from "react-router-dom";
import { localStore, STORAGE_KEYS } from "../../lib/storage";
import { cachedProfileWithId } from "../../lib/auth-context/profile";
import { installFetchRouting } from "./fetch-routing";
import { isDesktopHost } from "./host";

export { isDesktopHost } from "./host";

/** Paths that belong to the public site, which the desktop host never shows. */
export function isPublicSitePath(path: string): boolean {
  return path === "/" || path.startsWith("/product") || path.startsWith("/solutions") || path.startsWith("/docs");
}

/** Where the desktop host sends a public-site path: the inbox for a known account, else sign-in. */
export function desktopRedirectTarget(path: string, cachedProfile: unknown): "/inbox" | "/login" | null {
  if (!isPublicSitePath(path)) return null;
  return cachedProfileWithId(cachedProfile) ? "/inbox" : "/login";
}

/**
 * Called once before the first render: the fetch replacement must be in place before the
 * account context asks the service who is signed in.
 */
export function prepareDesktopBridge(): void {
  if (isDesktopHost()) installFetchRouting();
}

export function DesktopBridge() {
  const { pathname } = useLocation();
  const navigate = useNavigate();
  useEffect(() => {
    if (!isDesktopHost()) return;
    const target = desktopRedirectTarget(pathname, localStore.readJson(STORAGE_KEYS.userProfile));
    if (target) navigate(target, { replace: true });
    installFetchRouting();
  }, [pathname, navigate]);
  return null;
}
