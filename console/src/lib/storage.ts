// Guarded access to the browser's local and per-tab storage. Storage can be disabled,
// full or hold text another version wrote: every read treats a missing, unreadable or
// unparsable entry as absent, and every write swallows the failure.

export const STORAGE_KEYS = {
  userProfile: "vornic_custom_user_profile",
  onboardingDraft: "vornic_onboarding_draft",
  onboardingOauth: "vornic_onboarding_oauth",
  inboxConversations: "vornic_inbox_conversations",
  activeImpersonation: "vornic_active_impersonation",
  notificationPreferences: "vornic_notification_preferences",
  biometricDeviceUser: "vornic_biometric_device_user",
  theme: "theme",
} as const;

export const SESSION_KEYS = {
  sidebarScroll: "vornic_sidebar_scroll",
  dismissNotificationPrompt: "vornic_dismiss_notif_prompt",
  /** The OAuth client id of an Arattai authorisation under way (never its secret). */
  arattaiClientId: "vornic_arattai_client_id",
  /** Never written: the secret is saved to the service. Removed wherever an older console left it. */
  arattaiClientSecret: "vornic_arattai_client_secret",
} as const;

export interface GuardedStorage {
  readText(key: string): string | null;
  writeText(key: string, value: string): boolean;
  remove(key: string): void;
  /** The parsed entry, or null when it is missing or not JSON. */
  readJson<T = unknown>(key: string): T | null;
  writeJson(key: string, value: unknown): boolean;
}

export function guardedStorage(area: () => Storage | null | undefined): GuardedStorage {
  const open = (): Storage | null => {
    try {
      return area() ?? null;
    } catch {
      return null;
    }
  };
  const self: GuardedStorage = {
    readText(key) {
      try {
        return open()?.getItem(key) ?? null;
      } catch {
        return null;
      }
    },
    writeText(key, value) {
      try {
        const storage = open();
        if (!storage) return false;
        storage.setItem(key, value);
        return true;
      } catch {
        return false;
      }
    },
    remove(key) {
      try {
        open()?.removeItem(key);
      } catch {
        // storage unavailable: nothing to remove
      }
    },
    readJson<T>(key: string): T | null {
      const text = self.readText(key);
      if (text === null) return null;
      try {
        return JSON.parse(text) as T;
      } catch {
        return null;
      }
    },
    writeJson(key, value) {
      let text: string;
      try {
        text = JSON.stringify(value);
      } catch {
        return false;
      }
      return self.writeText(key, text);
    },
  };
  return self;
}

export const localStore = guardedStorage(() => (typeof window === "undefined" ? null : window.localStorage));
export const sessionStore = guardedStorage(() => (typeof window === "undefined" ? null : window.sessionStorage));

/** A plain object (not an array, not null), as stored JSON records must be. */
export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function textOf(value: unknown): string {
  return typeof value === "string" ? value : "";
}
