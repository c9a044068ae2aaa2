// The conversation list: the first page on open and every 8.5 seconds, older pages on demand,
// the merge of what comes back, the announcement of new customer messages and the cached copy.

import { useCallback, useEffect, useRef, useState } from "react";
import { announce, conversationToNotify, newestActivity } from "./announce";
import { fetchConversations } from "./inbox-api";
import { readCachedConversations, saveCachedConversations } from "./inbox-storage";
import { appendConversationPage, mergeConversationPage, pageLeavesMore } from "./merge";
import { conversationFromService, recordsOf, type ShownConversation } from "./model";
import { useRefresh } from "./use-refresh";

export const LIST_REFRESH_MS = 8500;

export interface ConversationList {
  conversations: ShownConversation[];
  loaded: boolean;
  hasMore: boolean;
  loadingOlder: boolean;
  /** The first page; "first" replaces the held list, "refresh" merges into it. */
  load(kind: "first" | "refresh"): Promise<void>;
  loadOlder(): Promise<ShownConversation[] | null>;
  update(id: string, patch: Partial<ShownConversation>): void;
  /** Writes the list as shown under the workspace's cache key. */
  saveCache(): void;
}

export function useConversationList(
  workspaceId: string,
  selected: { current: string | null },
  selectIfNone: (id: string) => void,
): ConversationList {
  const [conversations, setConversations] = useState<ShownConversation[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [hasMore, setHasMore] = useState(true);
  const [loadingOlder, setLoadingOlder] = useState(false);
  const held = useRef<ShownConversation[]>([]);
  const firstBusy = useRef(false);
  const inflight = useRef<Promise<void>>(Promise.resolve());
  const olderBusy = useRef(false);
  const morePages = useRef(true);
  const lastNotified = useRef(0);
  const live = useRef(true);
  const chooser = useRef(selectIfNone);
  chooser.current = selectIfNone;

  const show = useCallback((next: ShownConversation[]) => {
    held.current = next;
    setConversations(next);
  }, []);

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const load = useCallback(
    async (kind: "first" | "refresh") => {
      if (!workspaceId) {
        setLoaded(true);
        return;
      }
      // A refresh that arrives while a load runs does nothing; a first load (a new chat was
      // started) waits for it and then runs.
      if (firstBusy.current) {
        if (kind === "refresh") return;
        await inflight.current;
        if (firstBusy.current) return;
      }
      firstBusy.current = true;
      let finish = () => {};
      inflight.current = new Promise<void>((resolve) => (finish = resolve));
      try {
        let page: ShownConversation[] | null = null;
        let more = true;
        try {
          const answer = await fetchConversations(workspaceId, 0);
          const entries = recordsOf(answer.data.conversations);
          if (answer.ok && answer.data.success === true && entries.length > 0) {
            const now = Date.now();
            page = entries.map((entry) => conversationFromService(entry, now));
            more = pageLeavesMore(entries.length, answer.data.hasMore);
          }
        } catch {
          // unreachable: the cached copy below, and the next tick tries again
        }
        if (!live.current) return;
        if (page) {
          if (kind === "refresh") {
            const found = conversationToNotify(page, selected.current, lastNotified.current);
            if (found) {
              lastNotified.current = found.lastMessageAt;
              announce(`Arattai: ${found.customerName}`, found.lastMessage);
            }
          } else {
            lastNotified.current = newestActivity(page);
          }
          show(mergeConversationPage(held.current, page, kind === "first"));
          // A refresh only tells about the first page; paging already ended stays ended.
          if (kind === "first") {
            morePages.current = more;
            setHasMore(more);
          }
        } else if (held.current.length === 0) {
          const cached = readCachedConversations(workspaceId);
          if (cached && cached.length) show(cached);
        }
        if (!selected.current && held.current.length > 0) chooser.current(held.current[0].id);
        setLoaded(true);
      } finally {
        firstBusy.current = false;
        finish();
      }
    },
    [workspaceId, selected, show],
  );

  const loadOlder = useCallback(async (): Promise<ShownConversation[] | null> => {
    if (!workspaceId || olderBusy.current || !morePages.current) return null;
    olderBusy.current = true;
    setLoadingOlder(true);
    try {
      const answer = await fetchConversations(workspaceId, held.current.length);
      if (!live.current) return null;
      if (!answer.ok || answer.data.success === false) throw new Error(`status ${answer.status}`);
      const entries = recordsOf(answer.data.conversations);
      const now = Date.now();
      const page = entries.map((entry) => conversationFromService(entry, now));
      show(appendConversationPage(held.current, page));
      if (!pageLeavesMore(entries.length, answer.data.hasMore)) {
        morePages.current = false;
        setHasMore(false);
      }
      return held.current;
    } catch (error) {
      console.error("Failed to load more conversations:", error);
      return null;
    } finally {
      olderBusy.current = false;
      if (live.current) setLoadingOlder(false);
    }
  }, [workspaceId, show]);

  const update = useCallback(
    (id: string, patch: Partial<ShownConversation>) => {
      show(held.current.map((c) => (c.id === id ? { ...c, ...patch } : c)));
    },
    [show],
  );

  const saveCache = useCallback(() => {
    if (workspaceId) saveCachedConversations(workspaceId, held.current);
  }, [workspaceId]);

  useEffect(() => {
    void load("first");
  }, [load]);

  useRefresh(Boolean(workspaceId), LIST_REFRESH_MS, () => void load("refresh"));

  return { conversations, loaded, hasMore, loadingOlder, load, loadOlder, update, saveCache };
}
