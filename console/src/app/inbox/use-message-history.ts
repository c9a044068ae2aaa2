// The history of the selected conversation: the newest page when it is selected and every 5
// seconds, older pages when the view nears its top (keeping what was at the top in place),
// the merge of refreshes, and the scroll rules around them.

import { useCallback, useEffect, useLayoutEffect, useRef, useState, type Dispatch, type SetStateAction } from "react";
import { announce, messageToNotify } from "./announce";
import { fetchMessages } from "./inbox-api";
import { mergeMessageRefresh, olderPageCursor, pageLeavesMore, prependOlderMessages } from "./merge";
import { messageFromService, recordsOf, type ShownMessage, type Viewer } from "./model";
import { useRefresh } from "./use-refresh";

export const HISTORY_REFRESH_MS = 5000;
const NEAR_BOTTOM_PX = 150;

export interface MessageHistory {
  messages: ShownMessage[];
  setMessages: Dispatch<SetStateAction<ShownMessage[]>>;
  /** The current list, also inside callbacks that outlive a render. */
  current(): ShownMessage[];
  loading: boolean;
  hasMore: boolean;
  loadingOlder: boolean;
  loadOlder(): Promise<void>;
  scroller: React.RefObject<HTMLDivElement | null>;
  scrollToBottom(smooth?: boolean): void;
}

export function useMessageHistory(
  workspaceId: string,
  conversationId: string | null,
  customerName: string,
  viewer: Viewer,
  /** Called after each page the service answered; reading a page clears the unread count there. */
  onRead?: (conversationId: string) => void,
): MessageHistory {
  const [messages, setMessagesState] = useState<ShownMessage[]>([]);
  const [loading, setLoading] = useState(false);
  const [hasMore, setHasMore] = useState(true);
  const [loadingOlder, setLoadingOlder] = useState(false);
  const held = useRef<ShownMessage[]>([]);
  const scroller = useRef<HTMLDivElement | null>(null);
  const selected = useRef(conversationId);
  const firstLoaded = useRef(false);
  // True once the first page is drawn and the view sits at its bottom. A scroll event from the
  // emptied view of the previous conversation can arrive between the two; it must not page.
  const firstDrawn = useRef(false);
  // The conversation whose loader runs; a call for it while it runs does nothing.
  const busy = useRef<string | null>(null);
  const olderBusy = useRef<string | null>(null);
  const morePages = useRef(true);
  const lastSeenId = useRef<string | null>(null);
  const names = useRef({ customerName, viewer });
  names.current = { customerName, viewer };
  const reader = useRef(onRead);
  reader.current = onRead;
  // What to do to the scroll position once the next history is drawn.
  const pendingScroll = useRef<{ kind: "bottom" } | { kind: "keep"; height: number; top: number } | { kind: "follow" } | null>(null);

  const setMessages = useCallback<Dispatch<SetStateAction<ShownMessage[]>>>((value) => {
    setMessagesState((previous) => {
      const next = typeof value === "function" ? value(previous) : value;
      held.current = next;
      return next;
    });
  }, []);

  const show = useCallback((next: ShownMessage[]) => {
    held.current = next;
    setMessagesState(next);
  }, []);

  const scrollToBottom = useCallback((smooth = false) => {
    const view = scroller.current;
    if (!view) return;
    if (smooth && typeof view.scrollTo === "function") view.scrollTo({ top: view.scrollHeight, behavior: "smooth" });
    else view.scrollTop = view.scrollHeight;
  }, []);

  const mapPage = useCallback((entries: Record<string, unknown>[]) => {
    const now = Date.now();
    const { customerName: name, viewer: who } = names.current;
    return entries.map((entry) => messageFromService(entry, { customerName: name, viewer: who, now }));
  }, []);

  const load = useCallback(async () => {
    const id = selected.current;
    if (!id || busy.current === id) return;
    busy.current = id;
    const first = !firstLoaded.current;
    try {
      const answer = await fetchMessages(workspaceId, id);
      if (selected.current !== id) return;
      if (!answer.ok || answer.data.success === false) return;
      reader.current?.(id);
      const entries = recordsOf(answer.data.messages);
      const page = mapPage(entries);
      if (first) {
        firstLoaded.current = true;
        if (answer.data.hasMore === false || entries.length === 0) {
          morePages.current = false;
          setHasMore(false);
        }
        lastSeenId.current = page.length ? page[page.length - 1].id : null;
        pendingScroll.current = { kind: "bottom" };
        // Sends made while the first page was on its way stay after it.
        const local = held.current.filter((m) => !page.some((p) => p.id === m.id));
        show(local.length ? mergeMessageRefresh(page, local) : page);
        return;
      }
      const fresh = messageToNotify(page, lastSeenId.current);
      if (page.length) lastSeenId.current = page[page.length - 1].id;
      if (fresh) announce(`Arattai: ${fresh.senderName}`, fresh.text);
      const merged = mergeMessageRefresh(held.current, page);
      if (merged !== held.current) {
        const view = scroller.current;
        if (view && !pendingScroll.current && view.scrollHeight - view.scrollTop - view.clientHeight <= NEAR_BOTTOM_PX) pendingScroll.current = { kind: "follow" };
        show(merged);
      }
    } catch {
      // ignored: the next tick tries again
    } finally {
      if (busy.current === id) busy.current = null;
      if (first && selected.current === id) setLoading(false);
    }
  }, [workspaceId, mapPage, show]);

  const loadOlder = useCallback(async () => {
    const id = selected.current;
    if (!id || olderBusy.current === id || !morePages.current || !firstDrawn.current) return;
    const cursor = olderPageCursor(held.current);
    if (!cursor) return;
    olderBusy.current = id;
    setLoadingOlder(true);
    try {
      const answer = await fetchMessages(workspaceId, id, cursor);
      if (selected.current !== id) return;
      if (!answer.ok || answer.data.success === false) throw new Error(`status ${answer.status}`);
      const entries = recordsOf(answer.data.messages);
      if (entries.length === 0) {
        morePages.current = false;
        setHasMore(false);
        return;
      }
      if (!pageLeavesMore(entries.length, answer.data.hasMore)) {
        morePages.current = false;
        setHasMore(false);
      }
      const view = scroller.current;
      if (view) pendingScroll.current = { kind: "keep", height: view.scrollHeight, top: view.scrollTop };
      show(prependOlderMessages(held.current, mapPage(entries)));
    } catch (error) {
      console.error("Failed to load older messages:", error);
    } finally {
      if (olderBusy.current === id) olderBusy.current = null;
      if (selected.current === id) setLoadingOlder(false);
    }
  }, [workspaceId, mapPage, show]);

  // A newly selected conversation starts with an empty history and more pages to come.
  useEffect(() => {
    selected.current = conversationId;
    firstLoaded.current = false;
    firstDrawn.current = false;
    morePages.current = true;
    lastSeenId.current = null;
    pendingScroll.current = null;
    show([]);
    setHasMore(true);
    setLoadingOlder(false);
    setLoading(Boolean(conversationId));
    if (conversationId) void load();
  }, [conversationId, load, show]);

  useRefresh(Boolean(conversationId), HISTORY_REFRESH_MS, () => void load());

  useLayoutEffect(() => {
    const pending = pendingScroll.current;
    const view = scroller.current;
    if (!pending || !view) return;
    pendingScroll.current = null;
    if (pending.kind === "bottom") {
      view.scrollTop = view.scrollHeight;
      firstDrawn.current = true;
    }
    else if (pending.kind === "keep") view.scrollTop = pending.top + (view.scrollHeight - pending.height);
    else scrollToBottom(true);
  }, [messages, scrollToBottom]);

  return {
    messages,
    setMessages,
    current: () => held.current,
    loading,
    hasMore,
    loadingOlder,
    loadOlder,
    scroller,
    scrollToBottom,
  };
}
