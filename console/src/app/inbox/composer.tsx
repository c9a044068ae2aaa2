// The composer: reply or private note, the toolbar (emoji, attachment, location, quick replies,
// template, mini-app, canned replies), the slash menu, the pending attachment, the quoted
// message and the banner of a refused send.

import { forwardRef, useEffect, useImperativeHandle, useMemo, useRef, useState } from "react";
import { Link } from "react-router-dom";
import { matchingCanned, slashQuery, withSlash, type Attachment, type CannedResponse } from "./canned";
import { bannerLink } from "./compose";
import { EmojiPicker } from "./emoji-picker";
import { insertAtCaret, readRecentEmojis, saveRecentEmojis, withRecent } from "./emoji";
import { InboxIcon, type InboxIconName } from "./inbox-icons";
import type { ReplyContext } from "./model";
import { kilobytes } from "./rendering";
import { SlashMenu } from "./slash-menu";

export type ComposerMode = "reply" | "note";

export interface ComposerHandle {
  focus(): void;
}

const ATTACH_CHOICES: { kind: string; label: string; accept: string; icon: InboxIconName }[] = [
  { kind: "image", label: "Photo / Image", accept: "image/png,image/jpeg,image/webp,image/gif", icon: "image" },
  { kind: "document", label: "Document / PDF", accept: ".pdf,.doc,.docx,.xls,.xlsx,.ppt,.pptx,.txt,.csv", icon: "file" },
  { kind: "audio", label: "Audio Voice Note", accept: "audio/*,.mp3,.wav,.m4a,.ogg,.aac", icon: "audio" },
  { kind: "video", label: "Video Clip", accept: "video/*,.mp4,.mov,.webm", icon: "video" },
];

interface ComposerProps {
  mode: ComposerMode;
  onMode: (mode: ComposerMode) => void;
  text: string;
  onText: (text: string) => void;
  attachment: Attachment | null;
  onRemoveAttachment: () => void;
  uploading: boolean;
  onUpload: (file: File, kind: string) => void;
  replyTo: ReplyContext | null;
  onClearReply: () => void;
  banner: string | null;
  canned: CannedResponse[];
  onPickCanned: (response: CannedResponse) => void;
  /** True when the message went out and the composer is to be cleared. */
  onSend: () => boolean;
  onLocation: () => void;
  onQuickReplies: () => void;
  onTemplate: () => void;
  onMiniApp: () => void;
  agent: { name: string; role: string; workspaceName: string; avatarUrl?: string };
  /** Closes the emoji picker from outside (a send clears it). */
  emojiOpen: boolean;
  onEmojiOpen: (open: boolean) => void;
}

export const Composer = forwardRef<ComposerHandle, ComposerProps>(function Composer(props, handle) {
  const { mode, text, onText, attachment, canned, emojiOpen, onEmojiOpen } = props;
  const area = useRef<HTMLTextAreaElement>(null);
  const root = useRef<HTMLDivElement>(null);
  const files = useRef<Record<string, HTMLInputElement | null>>({});
  const [attachOpen, setAttachOpen] = useState(false);
  const [dismissedAt, setDismissedAt] = useState<string | null>(null);
  const [highlight, setHighlight] = useState(0);
  const [recent, setRecent] = useState(readRecentEmojis);

  useImperativeHandle(handle, () => ({ focus: () => area.current?.focus() }), []);

  const slash = slashQuery(text);
  const menuOpen = slash !== null && dismissedAt !== text;
  const query = slash ? slash.query : null;
  const matches = useMemo(() => (query === null ? [] : matchingCanned(canned, query)), [canned, query]);

  // Typing re-opens the menu with the first entry highlighted.
  useEffect(() => setHighlight(0), [text]);

  // A press outside the menu and the composer dismisses the menu.
  useEffect(() => {
    if (!menuOpen) return;
    const onPress = (event: MouseEvent) => {
      if (!root.current?.contains(event.target as Node)) setDismissedAt(text);
    };
    document.addEventListener("mousedown", onPress);
    return () => document.removeEventListener("mousedown", onPress);
  }, [menuOpen, text]);

  useEffect(() => {
    if (!attachOpen) return;
    const onPress = (event: MouseEvent) => {
      if (!(event.target as Element | null)?.closest?.("[data-attach-menu]")) setAttachOpen(false);
    };
    document.addEventListener("mousedown", onPress);
    return () => document.removeEventListener("mousedown", onPress);
  }, [attachOpen]);

  const pick = (response: CannedResponse) => {
    setDismissedAt(null);
    props.onPickCanned(response);
    window.setTimeout(() => area.current?.focus(), 10);
  };

  const openSlash = () => {
    onText(withSlash(text));
    setDismissedAt(null);
    window.setTimeout(() => {
      const element = area.current;
      if (!element) return;
      element.focus();
      element.setSelectionRange(element.value.length, element.value.length);
    }, 0);
  };

  const send = () => {
    if (props.onSend()) setDismissedAt(null);
  };

  const insertEmoji = (emoji: string) => {
    const element = area.current;
    const start = element?.selectionStart ?? text.length;
    const end = element?.selectionEnd ?? text.length;
    const next = insertAtCaret(text, start, end, emoji);
    onText(next.text);
    const list = withRecent(recent, emoji);
    setRecent(list);
    saveRecentEmojis(list);
    window.setTimeout(() => {
      if (!area.current) return;
      area.current.focus();
      area.current.setSelectionRange(next.caret, next.caret);
    }, 0);
  };

  const onKeyDown = (event: React.KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.nativeEvent.isComposing) return;
    if (menuOpen) {
      if (event.key === "ArrowDown" && matches.length) {
        event.preventDefault();
        setHighlight((h) => (h + 1) % matches.length);
        return;
      }
      if (event.key === "ArrowUp" && matches.length) {
        event.preventDefault();
        setHighlight((h) => (h - 1 + matches.length) % matches.length);
        return;
      }
      if ((event.key === "Enter" || event.key === "Tab") && !event.shiftKey) {
        if (matches.length) {
          event.preventDefault();
          pick(matches[Math.min(highlight, matches.length - 1)]);
        }
        return;
      }
      if (event.key === "Escape") {
        event.preventDefault();
        setDismissedAt(text);
        return;
      }
      return;
    }
    if (event.key === "Enter" && !event.shiftKey) {
      event.preventDefault();
      send();
    }
  };

  const link = props.banner ? bannerLink(props.banner) : null;
  const agentTitle = `Agent: ${props.agent.name} (${props.agent.role}) • Customer receives as ${props.agent.workspaceName}`;
  const canSend = Boolean(text.trim() || attachment);

  return (
    <div className={`inbox-composer mode-${mode}`} ref={root}>
      {props.banner ? (
        <div className="inbox-banner" role="alert">
          <InboxIcon name="alert" size={16} />
          <p>{props.banner}</p>
          {link ? <Link to={link.to}>{link.label}</Link> : null}
        </div>
      ) : null}
      {props.replyTo ? (
        <div className="inbox-replying">
          <InboxIcon name="reply" size={15} />
          <div>
            <strong>{`Replying to ${props.replyTo.senderName}`}</strong>
            <span>{props.replyTo.text}</span>
          </div>
          <button type="button" className="icon-button" aria-label="Cancel quote" title="Cancel quote" onClick={props.onClearReply}>
            <InboxIcon name="close" size={15} />
          </button>
        </div>
      ) : null}
      {props.uploading ? (
        <div className="inbox-uploading" role="status">
          <span className="spinner" aria-hidden="true" /> Uploading file to workspace storage...
        </div>
      ) : null}
      {attachment ? (
        <div className="inbox-attachment" aria-label="Pending attachment">
          <InboxIcon name={attachment.kind === "image" ? "image" : attachment.kind === "audio" ? "audio" : attachment.kind === "video" ? "video" : "file"} size={18} />
          <span className="inbox-attachment-name">{attachment.fileName}</span>
          <span className="inbox-attachment-meta">
            {attachment.kind} • {kilobytes(attachment.size)}
          </span>
          <button type="button" className="icon-button" aria-label="Remove attachment" title="Remove attachment" onClick={props.onRemoveAttachment}>
            <InboxIcon name="close" size={15} />
          </button>
        </div>
      ) : null}

      <div className="inbox-composer-top">
        <div className="inbox-mode" role="radiogroup" aria-label="Composer mode">
          <button type="button" role="radio" aria-checked={mode === "reply"} className={mode === "reply" ? "active" : ""} onClick={() => props.onMode("reply")}>
            Customer Reply
          </button>
          <button type="button" role="radio" aria-checked={mode === "note"} className={mode === "note" ? "active note" : ""} onClick={() => props.onMode("note")}>
            <InboxIcon name="lock" size={13} /> Private Team Note
          </button>
        </div>
        <button type="button" className="btn-link inbox-slash-hint-button" onClick={openSlash}>
          Type / for canned shortcuts
        </button>
      </div>

      <div className="inbox-composer-box">
        {menuOpen && slash ? <SlashMenu query={slash.query} matches={matches} highlight={highlight} onHighlight={setHighlight} onPick={pick} /> : null}
        {emojiOpen ? <EmojiPicker recent={recent} onPick={insertEmoji} onClose={() => onEmojiOpen(false)} /> : null}
        <span className="inbox-agent" title={agentTitle} aria-label={agentTitle}>
          {props.agent.name ? props.agent.name.slice(0, 1).toUpperCase() : "A"}
        </span>
        <textarea
          ref={area}
          className="inbox-textarea"
          rows={2}
          value={text}
          aria-label={mode === "note" ? "Internal note" : "Message"}
          placeholder={mode === "note" ? "Write an internal team note (visible only to workspace agents)..." : "Type a message... (Enter to send, / for shortcuts)"}
          onChange={(event) => onText(event.target.value)}
          onKeyDown={onKeyDown}
        />
        <button type="button" className="btn btn-primary inbox-send" disabled={!canSend} onClick={send} aria-label={mode === "note" ? "Save Note" : "Send"} title={mode === "note" ? "Save Note" : "Send"}>
          <InboxIcon name="send" size={17} />
        </button>
      </div>

      <div className="inbox-toolbar" role="toolbar" aria-label="Message tools">
        <button type="button" className="icon-button" title="Insert Emoji" aria-label="Insert Emoji" data-emoji-toggle aria-expanded={emojiOpen} onClick={() => onEmojiOpen(!emojiOpen)}>
          <InboxIcon name="smile" />
        </button>
        <div className="inbox-attach" data-attach-menu>
          <button type="button" className="icon-button" title="Attach File" aria-label="Attach File" aria-haspopup="menu" aria-expanded={attachOpen} onClick={() => setAttachOpen((v) => !v)}>
            <InboxIcon name="paperclip" />
          </button>
          {attachOpen ? (
            <ul className="inbox-menu inbox-attach-menu" role="menu">
              {ATTACH_CHOICES.map((choice) => (
                <li key={choice.kind} role="none">
                  <button
                    type="button"
                    role="menuitem"
                    onClick={() => {
                      setAttachOpen(false);
                      files.current[choice.kind]?.click();
                    }}
                  >
                    <InboxIcon name={choice.icon} size={15} />
                    {choice.label}
                  </button>
                </li>
              ))}
            </ul>
          ) : null}
          {ATTACH_CHOICES.map((choice) => (
            <input
              key={choice.kind}
              ref={(element) => {
                files.current[choice.kind] = element;
              }}
              type="file"
              hidden
              accept={choice.accept}
              aria-label={choice.label}
              data-attach-kind={choice.kind}
              onChange={(event) => {
                const file = event.target.files?.[0];
                event.target.value = "";
                if (file) props.onUpload(file, choice.kind);
              }}
            />
          ))}
        </div>
        <button type="button" className="icon-button" title="Send Business Location" aria-label="Send Business Location" onClick={props.onLocation}>
          <InboxIcon name="map" />
        </button>
        <button type="button" className="icon-button" title="Send Quick Reply Options" aria-label="Send Quick Reply Options" onClick={props.onQuickReplies}>
          <InboxIcon name="list" />
        </button>
        <button type="button" className="icon-button" title="Select Approved Template (HSM)" aria-label="Select Approved Template (HSM)" onClick={props.onTemplate}>
          <InboxIcon name="template" />
        </button>
        <button type="button" className="icon-button" title="Trigger Interactive Canvas" aria-label="Trigger Interactive Canvas" onClick={props.onMiniApp}>
          <InboxIcon name="apps" />
        </button>
        <button type="button" className="icon-button" title="Canned Replies" aria-label="Canned Replies" onClick={openSlash}>
          <InboxIcon name="slash" />
        </button>
      </div>
    </div>
  );
});
