// The platform administrator's context: the administrator session and the tenant an
// administrator is acting as (kept under vornic_active_impersonation).

import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { callJson, errorOf } from "../api";
import { isRecord, localStore, STORAGE_KEYS, textOf } from "../storage";

export interface ImpersonatedTenant {
  id: string;
  name: string;
  ownerName?: string;
  ownerEmail?: string;
  [extra: string]: unknown;
}

export interface AdminContextValue {
  isSuperAdminAuthenticated: boolean;
  isAuthLoading: boolean;
  impersonatedTenant: ImpersonatedTenant | null;
  superAdminLogin(email: string, password: string, code?: string): Promise<{ success: boolean; error?: string }>;
  superAdminLogout(): Promise<void>;
  exitImpersonation(): void;
}

const AdminContext = createContext<AdminContextValue | null>(null);

export function readImpersonation(): ImpersonatedTenant | null {
  const stored = localStore.readJson(STORAGE_KEYS.activeImpersonation);
  if (!isRecord(stored) || !textOf(stored.id)) return null;
  return { ...stored, id: textOf(stored.id), name: textOf(stored.name) };
}

export function AdminProvider({ children }: { children: ReactNode }) {
  const [impersonatedTenant, setImpersonatedTenant] = useState<ImpersonatedTenant | null>(readImpersonation);
  const [isSuperAdminAuthenticated, setAuthenticated] = useState(false);
  // Only administrator pages and an impersonation need the administrator session; tenant pages skip the check.
  const [isAuthLoading, setAuthLoading] = useState(
    () => typeof window !== "undefined" && (window.location.pathname.startsWith("/admin") || impersonatedTenant !== null),
  );

  useEffect(() => {
    if (!isAuthLoading) return;
    let live = true;
    callJson("/api/admin/auth/me")
      .then(({ response, data }) => {
        if (live) setAuthenticated(response.ok && data.authenticated === true);
      })
      .catch(() => undefined)
      .finally(() => {
        if (live) setAuthLoading(false);
      });
    return () => {
      live = false;
    };
  }, []);

  const exitImpersonation = useCallback(() => {
    setImpersonatedTenant(null);
    localStore.remove(STORAGE_KEYS.activeImpersonation);
  }, []);

  const superAdminLogin = useCallback<AdminContextValue["superAdminLogin"]>(async (email, password, code) => {
    try {
      const { response, data } = await callJson("/api/admin/auth/login", "POST", {
        email: email.trim(),
        password: password.trim(),
        twoFactorCode: (code ?? "").trim(),
      });
      if (response.ok && data.success === true) {
        setAuthenticated(true);
        return { success: true };
      }
      return { success: false, error: errorOf(data) || "Authentication failed. Invalid platform credentials." };
    } catch {
      return { success: false, error: "Network error communicating with authentication server." };
    }
  }, []);

  const superAdminLogout = useCallback(async () => {
    try {
      await fetch("/api/admin/auth/logout", { method: "POST", credentials: "same-origin" });
    } catch {
      // signed out locally regardless
    }
    setAuthenticated(false);
    exitImpersonation();
  }, [exitImpersonation]);

  const value = useMemo<AdminContextValue>(
    () => ({ isSuperAdminAuthenticated, isAuthLoading, impersonatedTenant, superAdminLogin, superAdminLogout, exitImpersonation }),
    [isSuperAdminAuthenticated, isAuthLoading, impersonatedTenant, superAdminLogin, superAdminLogout, exitImpersonation],
  );
  return <AdminContext.Provider value={value}>{children}</AdminContext.Provider>;
}

export function useAdmin(): AdminContextValue {
  const value = useContext(AdminContext);
  if (!value) throw new Error("useAdmin must be used inside AdminProvider");
  return value;
}
