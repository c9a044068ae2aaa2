// The Arattai OAuth round trip as the console runs it. The client secret never sits in browser
// storage: it is saved to the service first, the service signs the round trip's `state` and
// builds the authorisation address, and the code exchange uses the stored secret.

import { isDesktopHost, publicOrigin } from "../components/desktop-bridge/host";
import { callJson, errorOf } from "./api";
import { localStore, sessionStore, SESSION_KEYS, STORAGE_KEYS } from "./storage";

/** The origin Arattai sends the browser back to: the page's own, or in the desktop host the service's. */
export function consoleServiceOrigin(): string {
  return isDesktopHost() ? publicOrigin() : window.location.origin.replace(/\/+$/, "");
}

export function oauthRedirectUri(): string {
  return `${consoleServiceOrigin()}/settings/arattai`;
}

/** The service route that signs the state and answers with a redirect to Arattai's consent page. */
export function authorizePath(clientId: string, marker: "onboarding" | "settings"): string {
  const query = new URLSearchParams({ clientId: clientId.trim(), redirectUri: oauthRedirectUri(), state: marker });
  return `/api/arattai/oauth/authorize?${query.toString()}`;
}

export class OAuthLaunchError extends Error {}

type Fetcher = (input: string, init?: RequestInit) => Promise<Response>;

/**
 * Where the browser goes for consent. A browser goes to the service route itself, which signs
 * the state with its session cookie and redirects. In the desktop host the session lives in
 * the native client's jar, not in the web view, so the route is called through the host's
 * client and the view goes straight to the consent page it redirects to.
 */
export async function authorizationDestination(
  clientId: string,
  marker: "onboarding" | "settings",
  fetcher: Fetcher = (input, init) => fetch(input, init),
  desktop: boolean = isDesktopHost(),
): Promise<string> {
  const path = authorizePath(clientId, marker);
  if (!desktop) return path;
  const response = await fetcher(path, { method: "GET", redirect: "manual", credentials: "include" });
  const location = response.headers.get("location");
  if (response.status >= 300 && response.status < 400 && location) return location;
  const data: Record<string, unknown> = await response.json().catch(() => ({}));
  throw new OAuthLaunchError(errorOf(data) || "Could not open the Arattai authorization page. Please try again.");
}

/**
 * Saves the OAuth client (the secret only when one was typed) and sends the browser to the
 * consent page. Rejects with the service's sentence when the client cannot be saved.
 */
export async function launchArattaiAuthorization(input: {
  workspaceId: string;
  clientId: string;
  clientSecret: string;
  marker: "onboarding" | "settings";
}): Promise<void> {
  const body: Record<string, string> = { workspaceId: input.workspaceId, oauthClientId: input.clientId.trim() };
  if (input.clientSecret.trim()) body.oauthClientSecret = input.clientSecret.trim();
  const { response, data } = await callJson("/api/arattai/credentials", "POST", body);
  if (!response.ok || data.success !== true) throw new OAuthLaunchError(errorOf(data));
  sessionStore.writeText(SESSION_KEYS.arattaiClientId, input.clientId.trim());
  sessionStore.remove(SESSION_KEYS.arattaiClientSecret);
  if (input.marker === "onboarding") localStore.writeText(STORAGE_KEYS.onboardingOauth, "true");
  window.location.assign(await authorizationDestination(input.clientId, input.marker));
}

export interface ExchangeOutcome {
  ok: boolean;
  error: string;
  expiresAt: string;
  /** Where the console goes next: the onboarding wizard's summary, or nowhere. */
  returnTo: string | null;
}

/** A client id of digits only is no client id. */
export function usableClientId(value: string | null): string {
  const trimmed = (value ?? "").trim();
  return /^\d*$/.test(trimmed) ? "" : trimmed;
}

/** Exchanges the code Arattai returned. The service verifies `state` and uses the stored secret. */
export async function exchangeArattaiCode(input: { code: string; state: string; workspaceId: string }): Promise<ExchangeOutcome> {
  const { response, data } = await callJson("/api/arattai/oauth/token", "POST", {
    code: input.code,
    state: input.state,
    clientId: usableClientId(sessionStore.readText(SESSION_KEYS.arattaiClientId)),
    clientSecret: "",
    redirectUri: oauthRedirectUri(),
    workspaceId: input.workspaceId,
  });
  if (!response.ok || data.success !== true) {
    return { ok: false, error: errorOf(data) || "Failed to exchange authorization code.", expiresAt: "", returnTo: null };
  }
  sessionStore.remove(SESSION_KEYS.arattaiClientId);
  sessionStore.remove(SESSION_KEYS.arattaiClientSecret);
  const fromOnboarding = input.state.includes("onboarding") || localStore.readText(STORAGE_KEYS.onboardingOauth) === "true";
  if (fromOnboarding) localStore.remove(STORAGE_KEYS.onboardingOauth);
  return {
    ok: true,
    error: "",
    expiresAt: typeof data.expiresAt === "string" ? data.expiresAt : "",
    returnTo: fromOnboarding ? "/onboarding?step=3&oauth=connected" : null,
  };
}
