// The account context: who is signed in, the active workspace, and the account operations.

import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { callJson, errorOf, jsonRequest } from "../api";
import { friendlyErrorMessage } from "../friendly-error";
import { isRecord, localStore, STORAGE_KEYS } from "../storage";
import {
  cacheableProfile,
  cachedProfileWithId,
  defaultProfile,
  locallySwitchedProfile,
  overlayServiceUser,
  profileOver,
  registeredProfile,
  withCompanyDetails,
  type CompanyDetailsInput,
  type UserProfile,
} from "./profile";

export * from "./profile";

export const SIGN_IN_FALLBACK = "Unable to sign in. Please verify your credentials or register a new workspace.";
export const REGISTRATION_FALLBACK = "Unable to complete registration. Please check your credentials.";

export interface LoginResult {
  success: true;
  requires2FA: boolean;
  user?: UserProfile;
  isArattaiConnected?: boolean;
}

export interface AuthContextValue {
  user: UserProfile;
  isArattaiConnected: boolean;
  isLoaded: boolean;
  login(email: string, password?: string, twoFactorCode?: string): Promise<LoginResult>;
  register(name: string, email: string, password: string, workspaceName: string): Promise<true>;
  connectArattai(input: { phoneNumber: string }): void;
  switchOrganization(workspaceId: string): Promise<void>;
  createOrganization(name: string): Promise<void>;
  updateCompanyDetails(details: CompanyDetailsInput): Promise<void>;
  updateUser(partial: Partial<UserProfile>): void;
  logout(): void;
  deleteAccount(): Promise<true>;
}

const AuthContext = createContext<AuthContextValue | null>(null);

/** The signed-in user as answered by GET /api/auth/me, or null when there is none. */
async function fetchSessionUser(): Promise<{ status: "signed-in"; user: Record<string, unknown> } | { status: "signed-out" }> {
  const { response, data } = await callJson("/api/auth/me");
  if (response.ok && data.authenticated === true && isRecord(data.user)) return { status: "signed-in", user: data.user };
  return { status: "signed-out" };
}

function cacheProfile(user: UserProfile): void {
  localStore.writeJson(STORAGE_KEYS.userProfile, cacheableProfile(user));
}

export function AuthProvider({ children }: { children: ReactNode }) {
  const [state, setState] = useState(() => {
    const cached = cachedProfileWithId(localStore.readJson(STORAGE_KEYS.userProfile));
    return { user: cached ?? defaultProfile(), isArattaiConnected: cached?.isArattaiConnected ?? false, isLoaded: false };
  });
  const current = useRef(state.user);
  current.current = state.user;

  const setUser = useCallback((user: UserProfile, isArattaiConnected: boolean = user.isArattaiConnected, cache = true) => {
    current.current = user;
    if (cache) cacheProfile(user);
    setState((s) => ({ ...s, user, isArattaiConnected }));
  }, []);

  const signOutLocally = useCallback(() => {
    const user = defaultProfile();
    current.current = user;
    setState((s) => ({ ...s, user, isArattaiConnected: false }));
  }, []);

  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    const cached = localStore.readJson(STORAGE_KEYS.userProfile);
    (async () => {
      try {
        const answer = await fetchSessionUser();
        if (answer.status === "signed-in") {
          const next = overlayServiceUser(current.current, cached, answer.user);
          cacheProfile(next);
          current.current = next;
          setState({ user: next, isArattaiConnected: answer.user.isArattaiConnected === true, isLoaded: true });
        } else {
          localStore.remove(STORAGE_KEYS.userProfile);
          current.current = defaultProfile();
          setState({ user: current.current, isArattaiConnected: false, isLoaded: true });
        }
      } catch {
        // Unreachable service: signed out in memory, but the cache stays for the desktop redirects.
        current.current = defaultProfile();
        setState({ user: current.current, isArattaiConnected: false, isLoaded: true });
      }
    })();
  }, []);

  const login = useCallback<AuthContextValue["login"]>(
    async (email, password, twoFactorCode) => {
      let answer;
      try {
        answer = await callJson("/api/auth/login", "POST", {
          email: email.trim().toLowerCase(),
          password: password ?? "",
          twoFactorCode: twoFactorCode ?? "",
        });
      } catch (error) {
        throw new Error(friendlyErrorMessage(error, SIGN_IN_FALLBACK));
      }
      const { response, data } = answer;
      if (!response.ok || data.success !== true) throw new Error(friendlyErrorMessage(errorOf(data), SIGN_IN_FALLBACK));
      if (data.requires2FA === true) return { success: true, requires2FA: true };
      try {
        const me = await fetchSessionUser();
        if (me.status === "signed-in") {
          const user = profileOver(me.user);
          const connected = me.user.isArattaiConnected === true;
          setUser(user, connected);
          return { success: true, requires2FA: false, user, isArattaiConnected: connected };
        }
      } catch {
        // the sign-in itself succeeded; the profile arrives with the next page load
      }
      return { success: true, requires2FA: false, isArattaiConnected: data.isArattaiConnected === true };
    },
    [setUser],
  );

  const register = useCallback<AuthContextValue["register"]>(
    async (name, email, password, workspaceName) => {
      const input = {
        name: name.trim(),
        email: email.trim().toLowerCase(),
        workspaceName: workspaceName.trim() || "My Workspace",
      };
      const { response, data } = await callJson("/api/auth/register", "POST", { ...input, password });
      if (!response.ok || data.success !== true) throw new Error(errorOf(data) || REGISTRATION_FALLBACK);
      const user = registeredProfile(input, {
        user: isRecord(data.user) ? data.user : undefined,
        orgId: data.orgId,
        workspaceId: data.workspaceId,
      });
      setUser(user, false);
      localStore.remove(STORAGE_KEYS.activeImpersonation);
      localStore.writeText(STORAGE_KEYS.inboxConversations, "[]");
      return true;
    },
    [setUser],
  );

  const connectArattai = useCallback<AuthContextValue["connectArattai"]>(
    ({ phoneNumber }) => {
      const user = current.current;
      const organizations = user.organizations.map((org) =>
        org.id === user.activeOrgId ? { ...org, isArattaiConnected: true, phoneNumber } : org,
      );
      setUser({ ...user, isArattaiConnected: true, arattaiPhoneNumber: phoneNumber, organizations }, true);
    },
    [setUser],
  );

  const switchOrganization = useCallback<AuthContextValue["switchOrganization"]>(
    async (workspaceId) => {
      try {
        const { response } = await callJson("/api/workspaces", "PUT", { workspaceId });
        if (response.ok) {
          const me = await fetchSessionUser();
          if (me.status === "signed-in") {
            setUser(profileOver(me.user), me.user.isArattaiConnected === true);
            window.location.reload();
            return;
          }
        }
      } catch (error) {
        console.error("[Workspace Switch Exception]", error);
      }
      const switched = locallySwitchedProfile(current.current, workspaceId);
      if (switched) setUser(switched, switched.isArattaiConnected, false);
    },
    [setUser],
  );

  const createOrganization = useCallback<AuthContextValue["createOrganization"]>(
    async (name) => {
      const trimmed = name.trim();
      if (!trimmed) return;
      try {
        const { response } = await callJson("/api/workspaces", "POST", { name: trimmed });
        if (!response.ok) return;
        const me = await fetchSessionUser();
        if (me.status === "signed-in") {
          setUser(profileOver(me.user), me.user.isArattaiConnected === true);
          window.location.reload();
        }
      } catch (error) {
        console.error("[Workspace Creation Exception]", error);
      }
    },
    [setUser],
  );

  const updateCompanyDetails = useCallback<AuthContextValue["updateCompanyDetails"]>(
    async (details) => {
      const { user, brandBody } = withCompanyDetails(current.current, details);
      // The connection flag travels with the current profile: a connect made just before this
      // call must not be undone by the flag of an earlier render.
      setUser(user);
      try {
        await fetch("/api/brand", jsonRequest("PUT", brandBody));
      } catch {
        // the brand profile catches up with the next save
      }
    },
    [setUser],
  );

  const updateUser = useCallback<AuthContextValue["updateUser"]>(
    (partial) => {
      // A profile of somebody else (an invitation accepted while another account was cached) starts afresh.
      const base = partial.id && partial.id !== current.current.id ? defaultProfile() : current.current;
      const user = profileOver({ ...base, ...partial }, base);
      setUser(user);
      const body: Record<string, unknown> = { email: partial.email ?? base.email ?? "" };
      for (const key of ["name", "phoneNumber", "jobTitle", "avatarUrl", "twoFactorEnabled", "twoFactorSecret", "twoFactorRecoveryCodes"] as const) {
        if (partial[key] !== undefined) body[key] = partial[key];
      }
      void fetch("/api/auth/me", jsonRequest("PUT", body)).catch(() => undefined);
    },
    [setUser],
  );

  const logout = useCallback(() => {
    signOutLocally();
    void fetch("/api/auth/logout", { method: "POST", credentials: "same-origin" }).catch(() => undefined);
    localStore.remove(STORAGE_KEYS.userProfile);
    localStore.remove(STORAGE_KEYS.onboardingDraft);
  }, [signOutLocally]);

  const deleteAccount = useCallback<AuthContextValue["deleteAccount"]>(async () => {
    try {
      await fetch("/api/auth/delete-account", jsonRequest("POST", { email: current.current.email }));
    } catch {
      // the account is forgotten here whatever the service answered
    }
    signOutLocally();
    localStore.remove(STORAGE_KEYS.userProfile);
    return true;
  }, [signOutLocally]);

  const value = useMemo<AuthContextValue>(
    () => ({
      user: state.user,
      isArattaiConnected: state.isArattaiConnected,
      isLoaded: state.isLoaded,
      login,
      register,
      connectArattai,
      switchOrganization,
      createOrganization,
      updateCompanyDetails,
      updateUser,
      logout,
      deleteAccount,
    }),
    [state, login, register, connectArattai, switchOrganization, createOrganization, updateCompanyDetails, updateUser, logout, deleteAccount],
  );

  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}

export function useAuth(): AuthContextValue {
  const value = useContext(AuthContext);
  if (!value) throw new Error("useAuth must be used inside AuthProvider");
  return value;
}
