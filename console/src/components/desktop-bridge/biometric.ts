// The desktop host's biometric prompt.

import { ipcBridge } from "./host";

export interface BiometricStatus {
  isAvailable: boolean;
  biometryType: string;
  error?: string;
}

export async function biometricStatus(): Promise<BiometricStatus> {
  const bridge = ipcBridge();
  if (!bridge) return { isAvailable: false, biometryType: "none", error: "The desktop host is not available." };
  const answer = (await bridge.invoke("biometric_status")) as Partial<BiometricStatus> | null;
  return {
    isAvailable: answer?.isAvailable === true,
    biometryType: typeof answer?.biometryType === "string" ? answer.biometryType : "none",
    ...(typeof answer?.error === "string" ? { error: answer.error } : {}),
  };
}

/** Resolves when the user passed the prompt; rejects with an Error when it failed or was cancelled. */
export async function biometricAuthenticate(reason: string): Promise<void> {
  const bridge = ipcBridge();
  if (!bridge) throw new Error("The desktop host is not available.");
  try {
    await bridge.invoke("biometric_authenticate", { reason });
  } catch (error) {
    throw new Error(bridgeErrorText(error));
  }
}

/** The host answers errors as text or as objects with a message; both become text. */
export function bridgeErrorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  if (typeof error === "object" && error !== null) {
    const message = (error as { message?: unknown }).message;
    if (typeof message === "string") return message;
    try {
      return JSON.stringify(error);
    } catch {
      return String(error);
    }
  }
  return String(error);
}
