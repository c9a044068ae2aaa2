// The selected conversation's header: the customer, the status menu and the window countdown.

import { useEffect, useRef, useState } from "react";
import { Avatar } from "./conversation-list";
import { InboxIcon } from "./inbox-icons";
import type { ShownConversation } from "./model";
import { windowState } from "./service-window";

const STATUSES = [
  { value: "OPEN", label: "Open" },
  { value: "RESOLVED", label: "Resolved" },
  { value: "PENDING", label: "Pending" },
];

export function ConversationHeader({
  conversation,
  onStatus,
}: {
  conversation: ShownConversation;
  onStatus: (status: string) => void;
}) {
  return (
    <header className="inbox-chat-header">
      <Avatar text={conversation.avatarText} url={conversation.avatarUrl} size={44} />
      <div className="inbox-chat-who">
        <h2>{conversation.customerName}</h2>
        <p>
          <span>{conversation.phoneNumber}</span>
          <span className="inbox-official">Official Arattai</span>
        </p>
        <p className="inbox-chat-tags">Tags: {conversation.tags.join(", ")}</p>
      </div>
      <div className="inbox-chat-controls">
        <StatusMenu status={conversation.status} onChange={onStatus} />
        <WindowCountdown key={conversation.id} expiresAt={conversation.sessionExpiresAt} />
      </div>
    </header>
  );
}

function StatusMenu({ status, onChange }: { status: string; onChange: (status: string) => void }) {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const onPress = (event: MouseEvent) => {
      if (!box.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", onPress);
    return () => document.removeEventListener("mousedown", onPress);
  }, [open]);
  const label = STATUSES.find((s) => s.value === status)?.label ?? status;
  return (
    <div className="inbox-status-menu" ref={box}>
      <button
        type="button"
        className={`btn btn-secondary inbox-status-button status-${status.toLowerCase()}`}
        aria-haspopup="menu"
        aria-expanded={open}
        aria-label={`Conversation status: ${label}`}
        onClick={() => setOpen((v) => !v)}
      >
        {label}
        <InboxIcon name="chevron" size={14} />
      </button>
      {open ? (
        <ul className="inbox-menu" role="menu">
          {STATUSES.map((s) => (
            <li key={s.value} role="none">
              <button
                type="button"
                role="menuitemradio"
                aria-checked={s.value === status}
                onClick={() => {
                  setOpen(false);
                  onChange(s.value);
                }}
              >
                {s.label}
              </button>
            </li>
          ))}
        </ul>
      ) : null}
    </div>
  );
}

/** Ticks every second on its own, so the rest of the screen is not drawn again each second. */
export function WindowCountdown({ expiresAt }: { expiresAt: number }) {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    setNow(Date.now());
    const timer = window.setInterval(() => setNow(Date.now()), 1000);
    return () => window.clearInterval(timer);
  }, [expiresAt]);
  const state = windowState(expiresAt, now);
  return (
    <div className={`inbox-countdown window-${state.status.toLowerCase()}`} role="timer" aria-live="off" data-window-status={state.status}>
      <InboxIcon name="clock" size={15} />
      {state.label}
    </div>
  );
}
