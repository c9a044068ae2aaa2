// Notification preferences, the browser's notification permission, desktop notifications
// and the two-tone message chime.

import { isRecord, localStore, STORAGE_KEYS } from "./storage";

export interface NotificationPreferences {
  soundAlerts: boolean;
  desktopNotifications: boolean;
  expiryAlerts: boolean;
  emailDigest: boolean;
}

export const DEFAULT_NOTIFICATION_PREFERENCES: NotificationPreferences = {
  soundAlerts: true,
  desktopNotifications: false,
  expiryAlerts: true,
  emailDigest: false,
};

/** Each stored member counts only when it is a boolean; anything else reads as its default. */
export function parseNotificationPreferences(stored: unknown): NotificationPreferences {
  const result = { ...DEFAULT_NOTIFICATION_PREFERENCES };
  if (!isRecord(stored)) return result;
  for (const key of Object.keys(result) as (keyof NotificationPreferences)[]) {
    if (typeof stored[key] === "boolean") result[key] = stored[key] as boolean;
  }
  return result;
}

export function readNotificationPreferences(): NotificationPreferences {
  return parseNotificationPreferences(localStore.readJson(STORAGE_KEYS.notificationPreferences));
}

export function saveNotificationPreferences(preferences: NotificationPreferences): void {
  localStore.writeJson(STORAGE_KEYS.notificationPreferences, parseNotificationPreferences(preferences));
}

export type PermissionState = NotificationPermission | "unsupported";

function notificationApi(): typeof Notification | null {
  return typeof window !== "undefined" && "Notification" in window ? window.Notification : null;
}

export function notificationPermission(): PermissionState {
  const api = notificationApi();
  if (!api) return "unsupported";
  try {
    return api.permission;
  } catch {
    return "unsupported";
  }
}

export async function requestNotificationPermission(): Promise<PermissionState> {
  const api = notificationApi();
  if (!api) return "unsupported";
  try {
    const answer = await api.requestPermission();
    if (answer === "granted") {
      saveNotificationPreferences({ ...readNotificationPreferences(), desktopNotifications: true });
    }
    return answer;
  } catch {
    return notificationPermission();
  }
}

export function showDesktopNotification(title: string, options: NotificationOptions & { image?: string } = {}): boolean {
  const api = notificationApi();
  if (!api || notificationPermission() !== "granted") return false;
  try {
    const origin = window.location.origin;
    const notification = new api(title, {
      icon: `${origin}/icon-192.png`,
      badge: `${origin}/icon-192.png`,
      image: `${origin}/icon-512.png`,
      ...options,
    } as NotificationOptions);
    notification.onclick = () => {
      try {
        window.focus();
      } finally {
        notification.close();
      }
    };
    return true;
  } catch (error) {
    console.error("Desktop notification failed:", error);
    return false;
  }
}

type AudioContextConstructor = typeof AudioContext;
let sharedAudio: AudioContext | null = null;

function audioContextClass(): AudioContextConstructor | null {
  if (typeof window === "undefined") return null;
  const w = window as unknown as { AudioContext?: AudioContextConstructor; webkitAudioContext?: AudioContextConstructor };
  return w.AudioContext ?? w.webkitAudioContext ?? null;
}

function audioContext(): AudioContext | null {
  const Context = audioContextClass();
  if (!Context) return null;
  if (!sharedAudio || sharedAudio.state === "closed") sharedAudio = new Context();
  return sharedAudio;
}

/** Resumes the shared audio context on the first click, key press or touch, so the chime can sound later. */
export function armAudioUnlock(): void {
  if (typeof window === "undefined") return;
  const events = ["click", "keydown", "touchstart"] as const;
  const unlock = () => {
    for (const name of events) window.removeEventListener(name, unlock);
    try {
      const context = audioContext();
      if (context && context.state === "suspended") void context.resume().catch(() => undefined);
    } catch {
      // no audio on this device: the chime stays silent
    }
  };
  for (const name of events) window.addEventListener(name, unlock, { once: true, passive: true });
}

export function playMessageChime(): boolean {
  if (!audioContextClass()) return false;
  try {
    const context = audioContext();
    if (!context) return false;
    if (context.state === "suspended") void context.resume().catch(() => undefined);
    const master = context.createGain();
    master.gain.value = 0.25;
    master.connect(context.destination);
    const now = context.currentTime;
    tone(context, master, 659.25, now, now + 0.02, now + 0.22);
    tone(context, master, 987.77, now + 0.1, now + 0.12, now + 0.45);
    return true;
  } catch (error) {
    console.error("Audio chime playback failed:", error);
    return false;
  }
}

function tone(context: AudioContext, out: AudioNode, frequency: number, start: number, peak: number, end: number): void {
  const oscillator = context.createOscillator();
  const gain = context.createGain();
  oscillator.type = "sine";
  oscillator.frequency.value = frequency;
  gain.gain.setValueAtTime(0, start);
  gain.gain.linearRampToValueAtTime(1, peak);
  gain.gain.exponentialRampToValueAtTime(0.001, end);
  oscillator.connect(gain);
  gain.connect(out);
  oscillator.start(start);
  oscillator.stop(end);
}
