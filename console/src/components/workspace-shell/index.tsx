// The frame of every signed-in tenant screen: sidebar, banners, the background message
// watcher and, on small screens, the desktop notice instead of the console.

import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { Outlet, useLocation } from "react-router-dom";
import { activeWorkspaceId, useAuth } from "../../lib/auth-context";
import { readJsonObject } from "../../lib/api";
import { armAudioUnlock, notificationPermission, playMessageChime, readNotificationPreferences, showDesktopNotification } from "../../lib/notifications";
import { useMediaQuery } from "../../lib/use-media-query";
import { LoadingScreen } from "../loading-screen";
import { ChannelBanner, ImpersonationBanner, NotificationPrompt } from "./banners";
import { conversationToAnnounce, WATCH_INTERVAL_MS, type Announcement } from "./message-watcher";
import { MessageToast } from "./message-toast";
import { Sidebar } from "./sidebar";
import { SmallScreenNotice } from "./small-screen-notice";

export function WorkspaceShell({ children }: { children?: ReactNode }) {
  const { isLoaded, user, isArattaiConnected } = useAuth();
  const wide = useMediaQuery("(min-width: 1024px)");
  const { pathname } = useLocation();
  const main = useRef<HTMLElement>(null);
  const workspaceId = activeWorkspaceId(user);
  const announcement = useMessageWatcher(workspaceId, pathname);

  useEffect(() => armAudioUnlock(), []);

  // A new screen starts at the top: the main area and every other scrolled area but the sidebar.
  useLayoutEffect(() => {
    const areas: (Element | null)[] = [main.current, document.scrollingElement, ...document.querySelectorAll(".shell *")];
    for (const area of areas) {
      if (area && area.scrollTop > 0 && !area.closest("[data-keep-scroll]")) area.scrollTop = 0;
    }
  }, [pathname]);

  if (!isLoaded) return <LoadingScreen message="Your dashboard is loading..." />;
  if (!wide) return <SmallScreenNotice />;

  return (
    <div className="shell">
      <Sidebar />
      <main className="shell-main" ref={main} id="main">
        <div className="banners">
          <NotificationPrompt />
          <ImpersonationBanner />
          <ChannelBanner pathname={pathname} connected={isArattaiConnected} />
        </div>
        <div className="screen">{children ?? <Outlet />}</div>
      </main>
      {announcement.current ? <MessageToast announcement={announcement.current} onClose={announcement.dismiss} /> : null}
    </div>
  );
}

function useMessageWatcher(workspaceId: string, pathname: string) {
  const lastAnnounced = useRef(Date.now());
  const [current, setCurrent] = useState<Announcement | null>(null);
  const dismiss = useCallback(() => setCurrent(null), []);

  useEffect(() => {
    if (!workspaceId || pathname === "/inbox") return;
    let live = true;
    const tick = async () => {
      try {
        const response = await fetch(`/api/conversations?workspaceId=${encodeURIComponent(workspaceId)}&limit=5&offset=0`, {
          credentials: "same-origin",
        });
        if (!live || !response.ok) return;
        const found = conversationToAnnounce(await readJsonObject(response), lastAnnounced.current);
        if (!live || !found) return;
        lastAnnounced.current = found.at;
        const preferences = readNotificationPreferences();
        if (preferences.soundAlerts !== false) playMessageChime();
        if (notificationPermission() === "granted" || preferences.desktopNotifications) {
          showDesktopNotification(`Arattai: ${found.senderName}`, {
            body: found.snippet || "New incoming message",
            icon: `${window.location.origin}/icon-192.png`,
          });
        }
        setCurrent(found);
      } catch {
        // dropped: the next tick tries again
      }
    };
    const timer = window.setInterval(tick, WATCH_INTERVAL_MS);
    return () => {
      live = false;
      window.clearInterval(timer);
    };
  }, [workspaceId, pathname]);

  return { current, dismiss };
}
