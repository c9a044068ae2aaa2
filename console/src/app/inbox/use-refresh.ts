// The inbox's polling: a timer that ticks only while the page is not hidden, and an immediate
// tick when the window gains focus or the page becomes visible.

import { useEffect, useRef } from "react";

export function useRefresh(enabled: boolean, intervalMs: number, tick: () => void): void {
  const latest = useRef(tick);
  latest.current = tick;
  useEffect(() => {
    if (!enabled) return;
    const timer = window.setInterval(() => {
      if (!document.hidden) latest.current();
    }, intervalMs);
    const onFocus = () => latest.current();
    const onVisibility = () => {
      if (!document.hidden) latest.current();
    };
    window.addEventListener("focus", onFocus);
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      window.clearInterval(timer);
      window.removeEventListener("focus", onFocus);
      document.removeEventListener("visibilitychange", onVisibility);
    };
  }, [enabled, intervalMs]);
}
