// The history of the selected conversation: the pinned message, day separators, the bubbles,
// and older pages when the view nears its top.

import { Fragment } from "react";
import { InboxIcon } from "./inbox-icons";
import { MessageBubble, type MessageActions } from "./message-bubble";
import { PAGE_SIZE, type ShownMessage } from "./model";
import { dayLabel, startsNewDay } from "./rendering";
import type { MessageHistory } from "./use-message-history";

const NEAR_TOP_PX = 60;

export function MessageHistoryView({
  history,
  customerName,
  workspaceName,
  pinnedId,
  ringingId,
  actions,
  onUnpin,
  onJumpToPinned,
}: {
  history: MessageHistory;
  customerName: string;
  workspaceName: string;
  pinnedId: string | null;
  ringingId: string | null;
  actions: MessageActions;
  onUnpin: () => void;
  onJumpToPinned: (message: ShownMessage) => void;
}) {
  const { messages, loading, loadingOlder, hasMore } = history;
  const pinned = pinnedId ? messages.find((m) => m.id === pinnedId) ?? null : null;
  const today = Date.now();

  return (
    <div className="inbox-history-frame">
      {pinned ? (
        <div className="inbox-pinned" role="region" aria-label="Pinned message">
          <InboxIcon name="pin" size={15} />
          <button type="button" className="inbox-pinned-text" onClick={() => onJumpToPinned(pinned)}>
            <strong>Pinned Message:</strong> {pinned.text || `[${pinned.type}]`}
          </button>
          <button type="button" className="icon-button" title="Unpin Message" aria-label="Unpin Message" onClick={onUnpin}>
            <InboxIcon name="close" size={15} />
          </button>
        </div>
      ) : null}
      {loadingOlder ? (
        // Drawn over the history, not in it, so that what the agent reads does not move.
        <div className="inbox-history-loading" role="status">
          <span className="spinner" aria-hidden="true" /> Loading earlier messages...
        </div>
      ) : null}
      <div
        className="inbox-history"
        ref={history.scroller}
        data-keep-scroll
        onScroll={(event) => {
          if (hasMore && event.currentTarget.scrollTop <= NEAR_TOP_PX) void history.loadOlder();
        }}
      >
        {!hasMore && messages.length >= PAGE_SIZE ? <div className="inbox-history-note">Beginning of conversation history</div> : null}
        {messages.length === 0 ? (
          loading ? (
            <div className="inbox-history-empty" role="status">
              <span className="spinner" aria-hidden="true" />
              Loading live message history...
            </div>
          ) : (
            <div className="inbox-history-empty">
              <InboxIcon name="chat" size={30} />
              <strong>Conversation Ready</strong>
              <p>{`Send a reply below to message ${customerName} on Arattai.`}</p>
            </div>
          )
        ) : (
          messages.map((message, index) => (
            <Fragment key={message.id}>
              {startsNewDay(messages, index) ? (
                <div className="inbox-day" role="separator">
                  <span>{dayLabel(message.createdAt, today)}</span>
                </div>
              ) : null}
              <MessageBubble
                message={message}
                workspaceName={workspaceName}
                pinned={message.id === pinnedId}
                ringing={message.id === ringingId}
                actions={actions}
              />
            </Fragment>
          ))
        )}
      </div>
    </div>
  );
}
