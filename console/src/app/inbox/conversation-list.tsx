// The left column: search, tabs, and the conversation rows, drawn only where they are visible
// so that thousands of conversations scroll as smoothly as thirty.

import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { safeUrl } from "../../lib/safe-url";
import { InboxIcon } from "./inbox-icons";
import type { ShownConversation } from "./model";
import { emptyListText, LIST_TABS, tabLabel, visibleConversations, windowBadge, type ListTab } from "./service-window";

const ROW_HEIGHT = 84;
const OVERSCAN = 6;
const NEAR_END_PX = 80;

export const ConversationListPanel = memo(function ConversationListPanel({
  conversations,
  selectedId,
  onSelect,
  hasMore,
  loadingOlder,
  onLoadOlder,
  onNewChat,
  now,
}: {
  conversations: ShownConversation[];
  selectedId: string | null;
  onSelect: (id: string) => void;
  hasMore: boolean;
  loadingOlder: boolean;
  onLoadOlder: () => void;
  onNewChat: () => void;
  now: number;
}) {
  const [query, setQuery] = useState("");
  const [tab, setTab] = useState<ListTab>("all");
  const shown = useMemo(() => visibleConversations(conversations, tab, query, now), [conversations, tab, query, now]);
  const view = useRef<HTMLDivElement>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [height, setHeight] = useState(600);

  useLayoutEffect(() => {
    const element = view.current;
    if (!element) return;
    setHeight(element.clientHeight || 600);
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => setHeight(element.clientHeight || 600));
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  const nearEnd = () => {
    const element = view.current;
    return !!element && element.scrollHeight - element.scrollTop - element.clientHeight <= NEAR_END_PX;
  };

  // A full list that does not fill the column cannot be scrolled to its end: ask at once,
  // once for each length of the list (a failing page is not asked for again and again).
  const askedAt = useRef(-1);
  useEffect(() => {
    const count = conversations.length;
    if (!hasMore || loadingOlder || tab !== "all" || query || count === 0 || askedAt.current === count) return;
    if (count * ROW_HEIGHT < height + NEAR_END_PX) {
      askedAt.current = count;
      onLoadOlder();
    }
  }, [hasMore, loadingOlder, tab, query, conversations.length, height, onLoadOlder]);

  const first = Math.max(0, Math.floor(scrollTop / ROW_HEIGHT) - OVERSCAN);
  const last = Math.min(shown.length, Math.ceil((scrollTop + height) / ROW_HEIGHT) + OVERSCAN);

  return (
    <aside className="inbox-list" aria-label="Conversations">
      <div className="inbox-list-top">
        <div className="inbox-list-title">
          <h1>Shared Inbox</h1>
          <button type="button" className="btn btn-primary inbox-new-chat" onClick={onNewChat} title="Start New Customer Chat">
            <InboxIcon name="plus" size={16} />
            New Chat
          </button>
        </div>
        <label className="inbox-search">
          <InboxIcon name="search" size={16} />
          <span className="visually-hidden">Search conversations</span>
          <input
            type="search"
            placeholder="Search inquiries or phone..."
            value={query}
            onChange={(event) => setQuery(event.target.value)}
          />
        </label>
        <div className="inbox-tabs" role="tablist" aria-label="Conversation filter">
          {LIST_TABS.map((name) => (
            <button
              key={name}
              type="button"
              role="tab"
              aria-selected={tab === name}
              className={tab === name ? "active" : ""}
              onClick={() => {
                setTab(name);
                view.current?.scrollTo({ top: 0 });
                setScrollTop(0);
              }}
            >
              {tabLabel(name, conversations.length)}
            </button>
          ))}
        </div>
      </div>
      <div
        className="inbox-list-scroll"
        ref={view}
        data-keep-scroll
        onScroll={(event) => {
          setScrollTop(event.currentTarget.scrollTop);
          if (hasMore && nearEnd()) onLoadOlder();
        }}
      >
        {shown.length === 0 ? (
          <div className="inbox-list-empty">
            <InboxIcon name="chat" size={28} />
            <strong>No conversations found</strong>
            <p>{emptyListText(tab)}</p>
          </div>
        ) : (
          <ul className="inbox-rows" style={{ height: shown.length * ROW_HEIGHT }}>
            {shown.slice(first, last).map((conversation, offset) => (
              <ConversationRow
                key={conversation.id}
                conversation={conversation}
                top={(first + offset) * ROW_HEIGHT}
                selected={conversation.id === selectedId}
                onSelect={onSelect}
                now={now}
              />
            ))}
          </ul>
        )}
        {loadingOlder ? (
          <div className="inbox-list-more" role="status">
            <span className="spinner" aria-hidden="true" /> Loading older conversations...
          </div>
        ) : null}
      </div>
    </aside>
  );
});

export function Avatar({ text, url, size = 40 }: { text: string; url?: string; size?: number }) {
  const [broken, setBroken] = useState(false);
  const src = safeUrl(url);
  return (
    <span className="inbox-avatar" style={{ width: size, height: size, fontSize: Math.round(size * 0.36) }} aria-hidden="true">
      {src && !broken ? <img src={src} alt="" onError={() => setBroken(true)} referrerPolicy="no-referrer" /> : text}
    </span>
  );
}

const ConversationRow = memo(function ConversationRow({
  conversation,
  top,
  selected,
  onSelect,
  now,
}: {
  conversation: ShownConversation;
  top: number;
  selected: boolean;
  onSelect: (id: string) => void;
  now: number;
}) {
  const badge = windowBadge(conversation, now);
  return (
    <li className="inbox-row-slot" style={{ transform: `translateY(${top}px)`, height: ROW_HEIGHT }}>
      <button
        type="button"
        className={`inbox-row${selected ? " selected" : ""}`}
        aria-current={selected ? "true" : undefined}
        data-conversation-id={conversation.id}
        onClick={() => onSelect(conversation.id)}
      >
        <Avatar text={conversation.avatarText} url={conversation.avatarUrl} />
        <span className="inbox-row-main">
          <span className="inbox-row-line">
            <span className="inbox-row-name">{conversation.customerName}</span>
            <span className="inbox-row-time">{conversation.lastMessageTime}</span>
          </span>
          <span className="inbox-row-line">
            <span className="inbox-row-last">{conversation.lastMessage}</span>
            {conversation.unreadCount > 0 ? (
              <span className="inbox-unread" aria-label={`${conversation.unreadCount} unread`}>
                {conversation.unreadCount}
              </span>
            ) : null}
          </span>
          <span className="inbox-row-line inbox-row-tags">
            <span className={`inbox-status status-${conversation.status.toLowerCase()}`}>{conversation.status}</span>
            <span className={`inbox-badge badge-${badge.tone}`}>{badge.label}</span>
            {conversation.tags[0] ? <span className="inbox-tag">{conversation.tags[0]}</span> : null}
          </span>
        </span>
      </button>
    </li>
  );
});
