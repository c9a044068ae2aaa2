// One message of the history: its content by kind, the quoted block, the status line, local
// reactions and the message menu. Customer content is always drawn as text; only http(s) and
// service-relative addresses reach src and href.

import { memo, useEffect, useRef, useState } from "react";
import { safeUrl } from "../../lib/safe-url";
import { REACTION_EMOJIS } from "./emoji-table";
import { InboxIcon, type InboxIconName } from "./inbox-icons";
import type { ReplyContext, ShownMessage } from "./model";
import {
  isMediaKind,
  locationDetails,
  messageKind,
  miniAppAddress,
  quickReplyDetails,
  quotedBlock,
  statusLine,
  type MessageKind,
} from "./rendering";

const MENU_HEIGHT = 290;

export interface MessageActions {
  react(id: string, emoji: string): void;
  quote(message: ShownMessage): void;
  download(message: ShownMessage): void;
  copy(message: ShownMessage): void;
  togglePin(message: ShownMessage): void;
  info(message: ShownMessage): void;
  remove(id: string): void;
  jumpTo(reply: ReplyContext): void;
}

export const MessageBubble = memo(function MessageBubble({
  message,
  workspaceName,
  pinned,
  ringing,
  actions,
}: {
  message: ShownMessage;
  workspaceName: string;
  pinned: boolean;
  ringing: boolean;
  actions: MessageActions;
}) {
  const kind = messageKind(message);
  const quoted = quotedBlock(message);
  const side = message.sender === "customer" ? "in" : message.sender === "internal_note" ? "note" : "out";
  return (
    <div
      className={`inbox-message ${side}${ringing ? " ringing" : ""}`}
      data-message-id={message.id}
      data-arattai-id={message.arattaiMessageId ?? ""}
      data-status={message.status ?? ""}
    >
      <div className="inbox-bubble">
        {side === "note" ? (
          <div className="inbox-bubble-head note">
            <InboxIcon name="lock" size={13} />
            {`Private Agent Note • ${message.senderName}`}
          </div>
        ) : side === "out" ? (
          <div className="inbox-bubble-head">
            <strong>{workspaceName || "Brand"}</strong> <span>{`by ${message.senderName}`}</span>
          </div>
        ) : null}
        {quoted ? (
          <button type="button" className="inbox-quoted" onClick={() => actions.jumpTo(quoted)} title="Jump to the quoted message">
            <strong>{quoted.senderName || "Message"}</strong>
            <span>{quoted.text || "[Message]"}</span>
          </button>
        ) : null}
        <MessageContent message={message} kind={kind} onDownload={() => actions.download(message)} />
        <div className="inbox-bubble-foot">
          {pinned ? <InboxIcon name="pin" size={12} /> : null}
          <time dateTime={new Date(message.createdAt).toISOString()}>{message.timestamp}</time>
          {side === "out" ? <StatusMark status={message.status} /> : null}
        </div>
      </div>
      {message.reactions.length ? (
        <div className="inbox-reactions" aria-label="Reactions">
          {message.reactions.map((emoji) => (
            <button key={emoji} type="button" onClick={() => actions.react(message.id, emoji)} title="Remove reaction">
              {emoji}
            </button>
          ))}
        </div>
      ) : null}
      <MessageMenu message={message} kind={kind} pinned={pinned} actions={actions} />
    </div>
  );
});

function StatusMark({ status }: { status: string | undefined }) {
  const line = statusLine(status);
  return (
    <span className={`inbox-tick tick-${line.tone}`} data-ticks={line.ticks}>
      {line.ticks === 2 ? <InboxIcon name="checks" size={14} /> : line.ticks === 1 ? <InboxIcon name="check" size={14} /> : null}
      {line.tone === "failed" ? <InboxIcon name="alert" size={13} /> : null}
      <span>{line.label}</span>
    </span>
  );
}

function MessageContent({ message, kind, onDownload }: { message: ShownMessage; kind: MessageKind; onDownload: () => void }) {
  if (isMediaKind(kind)) {
    const src = safeUrl(message.mediaUrl);
    return (
      <div className={`inbox-media media-${kind}`}>
        {src === null ? (
          <p className="inbox-media-missing">[{kind} attachment unavailable]</p>
        ) : kind === "image" ? (
          <a href={src} target="_blank" rel="noopener noreferrer" className="inbox-image">
            <img src={src} alt={message.text || "Image attachment"} loading="lazy" referrerPolicy="no-referrer" />
          </a>
        ) : kind === "document" ? (
          <a href={src} target="_blank" rel="noopener noreferrer" className="inbox-document">
            <InboxIcon name="file" size={26} />
            <span>
              <strong>{message.text || "Document Attachment"}</strong>
              <small>Click to view in browser</small>
            </span>
          </a>
        ) : kind === "audio" ? (
          <audio controls preload="none" src={src} />
        ) : (
          <video controls preload="metadata" src={src} />
        )}
        {src !== null ? (
          <button type="button" className="inbox-media-download" onClick={onDownload} title="Download Media" aria-label="Download Media">
            <InboxIcon name="download" size={15} />
          </button>
        ) : null}
        {kind !== "document" && message.text ? <p className="inbox-text">{message.text}</p> : null}
      </div>
    );
  }
  if (kind === "location") {
    const details = locationDetails(message);
    return (
      <div className="inbox-card">
        <div className="inbox-card-title">
          <InboxIcon name="map" size={16} />
          {details.name}
        </div>
        {details.address ? <p className="inbox-text">{details.address}</p> : null}
        <a href={details.mapsUrl} target="_blank" rel="noopener noreferrer">
          Open in Google Maps →
        </a>
      </div>
    );
  }
  if (kind === "quick_replies") {
    const details = quickReplyDetails(message);
    return (
      <div className="inbox-card">
        <p className="inbox-text">{details.prompt}</p>
        {details.options.length ? (
          <ul className="inbox-pills">
            {details.options.map((option, i) => (
              <li key={`${i}-${option}`}>{option}</li>
            ))}
          </ul>
        ) : null}
      </div>
    );
  }
  if (kind === "template") {
    return (
      <div className="inbox-card">
        <div className="inbox-card-kicker">Approved Template</div>
        <p className="inbox-text">{message.text}</p>
      </div>
    );
  }
  if (kind === "miniapp") {
    const address = safeUrl(miniAppAddress(message.text));
    return (
      <div className="inbox-card">
        <div className="inbox-card-kicker">In-Chat Mini-App</div>
        <p className="inbox-text">{message.text}</p>
        {address ? (
          <a href={address} target="_blank" rel="noopener noreferrer" className="btn btn-secondary inbox-card-action">
            Open Interactive Canvas
          </a>
        ) : (
          <span className="inbox-card-action muted">Open Interactive Canvas</span>
        )}
      </div>
    );
  }
  return <p className="inbox-text">{message.text}</p>;
}

function MessageMenu({ message, kind, pinned, actions }: { message: ShownMessage; kind: MessageKind; pinned: boolean; actions: MessageActions }) {
  const [open, setOpen] = useState(false);
  const [upward, setUpward] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const toggle = () => {
    // Near the bottom of the history the menu opens upwards, so it is not cut off.
    const element = box.current;
    const view = element?.closest(".inbox-history");
    if (element && view) setUpward(view.getBoundingClientRect().bottom - element.getBoundingClientRect().bottom < MENU_HEIGHT);
    setOpen((v) => !v);
  };
  useEffect(() => {
    if (!open) return;
    const onPress = (event: MouseEvent) => {
      if (!(event.target as Element | null)?.closest?.("[data-message-menu]") || !box.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", onPress);
    return () => document.removeEventListener("mousedown", onPress);
  }, [open]);
  const act = (run: () => void) => () => {
    setOpen(false);
    run();
  };
  const item = (icon: InboxIconName, label: string, run: () => void) => (
    <li role="none">
      <button type="button" role="menuitem" onClick={act(run)}>
        <InboxIcon name={icon} size={15} />
        {label}
      </button>
    </li>
  );
  return (
    <div className="inbox-message-tools" ref={box} data-message-menu>
      <button type="button" className="icon-button" title="Quote Reply" aria-label="Quote Reply" onClick={() => actions.quote(message)}>
        <InboxIcon name="reply" size={15} />
      </button>
      <button
        type="button"
        className="icon-button"
        title="Message actions"
        aria-label="Message actions"
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={toggle}
      >
        <InboxIcon name="more" size={16} />
      </button>
      {open ? (
        <div className={`inbox-menu inbox-message-menu${upward ? " upward" : ""}`} role="menu" data-message-menu>
          <div className="inbox-reaction-row" role="group" aria-label="React">
            {REACTION_EMOJIS.map((emoji) => (
              <button
                key={emoji}
                type="button"
                aria-pressed={message.reactions.includes(emoji)}
                onClick={act(() => actions.react(message.id, emoji))}
                title={`React ${emoji}`}
                aria-label={`React ${emoji}`}
              >
                {emoji}
              </button>
            ))}
          </div>
          <ul>
            {item("reply", "Quote Reply", () => actions.quote(message))}
            {isMediaKind(kind) && message.mediaUrl ? item("download", "Download Media", () => actions.download(message)) : null}
            {item("copy", "Copy Text", () => actions.copy(message))}
            {item("pin", pinned ? "Unpin Message" : "Pin Message", () => actions.togglePin(message))}
            {item("info", "Message Info", () => actions.info(message))}
            {item("trash", "Delete", () => actions.remove(message.id))}
          </ul>
        </div>
      ) : null}
    </div>
  );
}
