// Names shared with the desktop host, and the test for "this page runs inside it".

export const IPC_BRIDGE_NAME = "__VORNIC_IPC__";
export const HOST_NAMESPACE_NAME = "__VORNIC__";
export const SECOND_PAGE_FLAG = "isLinuxDesktop";
export const HOST_SCHEME = "vornic";
export const HOST_LOCAL_HTTP_ORIGIN = "http://vornic.localhost";

export interface IpcBridge {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
}

/** Which conditions to apply: the full test, the root page's, or the administrator layout's. */
export type DetectionScope = "full" | "root" | "admin";

type HostWindow = {
  location?: { origin?: string; href?: string; protocol?: string };
} & Record<string, unknown>;

export function isDesktopHost(win: Window | HostWindow | undefined = globalThis.window, scope: DetectionScope = "full"): boolean {
  if (!win) return false;
  const w = win as unknown as HostWindow;
  const present = (name: string) => {
    try {
      return w[name] !== undefined && w[name] !== null;
    } catch {
      return false;
    }
  };
  if (present(IPC_BRIDGE_NAME) || present(HOST_NAMESPACE_NAME)) return true;
  if (scope === "admin") return false;
  if (scope === "full") {
    if (SECOND_PAGE_FLAG in w) return true;
    if (w.isDesktopApp === true || w[SECOND_PAGE_FLAG] === true) return true;
  }
  return originIsHost(w.location);
}

function originIsHost(location: HostWindow["location"]): boolean {
  if (!location) return false;
  // A custom scheme's origin can read as "null" in some engines; the protocol then still tells.
  const origin = typeof location.origin === "string" ? location.origin : "";
  if (origin.includes(`${HOST_SCHEME}://`) || origin.includes(HOST_LOCAL_HTTP_ORIGIN)) return true;
  return location.protocol === `${HOST_SCHEME}:`;
}

export function ipcBridge(win: Window | undefined = globalThis.window): IpcBridge | null {
  const candidate = win ? (win as unknown as Record<string, unknown>)[IPC_BRIDGE_NAME] : undefined;
  if (candidate && typeof (candidate as IpcBridge).invoke === "function") return candidate as IpcBridge;
  return null;
}

/** The service's public origin fixed at build time, without trailing slashes. */
export function publicOrigin(configured: string = __PUBLIC_APP_URL__): string {
  return configured.replace(/\/+$/, "");
}
