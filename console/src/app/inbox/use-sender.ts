// Sending from the inbox: the local message shown at once, the POST to /api/messages/send, and
// the local copy settled by the answer (stored id, status, or dropped when a refresh was first).

import { useCallback, useRef } from "react";
import { isRecord, textOf } from "../../lib/storage";
import type { Attachment, LocationFields, QuickReplyFields } from "./canned";
import {
  locationPayload,
  locationText,
  localMessage,
  NOT_CONNECTED_BANNER,
  noteBody,
  quickRepliesPayload,
  refusedReplyBanner,
  replyBody,
  sentSnippet,
  EXPIRED_WINDOW_BANNER,
} from "./compose";
import { sendMessage, type Answer } from "./inbox-api";
import { settleLocalMessage, temporaryId } from "./merge";
import { parseMetadata, type ReplyContext, type ShownConversation, type ShownMessage } from "./model";
import { miniAppText, templateText, type MiniAppChoice, type TemplateChoice } from "./pickers";
import { windowState } from "./service-window";
import type { ConversationList } from "./use-conversation-list";
import type { MessageHistory } from "./use-message-history";

export interface ComposedMessage {
  mode: "reply" | "note";
  text: string;
  attachment: Attachment | null;
  replyTo: ReplyContext | null;
}

interface SenderInput {
  workspaceId: string;
  connected: boolean;
  viewerName: string;
  conversation: ShownConversation | null;
  history: MessageHistory;
  list: ConversationList;
  setBanner(text: string | null): void;
}

function storedMessage(answer: Answer): Record<string, unknown> | null {
  return isRecord(answer.data.message) ? answer.data.message : null;
}

export function useSender(input: SenderInput) {
  const latest = useRef(input);
  latest.current = input;

  const appendLocal = useCallback((message: ShownMessage) => {
    const { history } = latest.current;
    history.setMessages((held) => [...held, message]);
    window.setTimeout(() => latest.current.history.scrollToBottom(), 40);
  }, []);

  const settle = useCallback((localId: string, storedId: string | null, patch: Partial<ShownMessage>) => {
    latest.current.history.setMessages((held) => settleLocalMessage(held, localId, storedId, patch));
  }, []);

  /**
   * A reply or an internal note from the composer. False when nothing was sent and the
   * composer keeps its text (nothing to send, or a reply after the window closed).
   */
  const submit = useCallback(
    (composed: ComposedMessage): boolean => {
      const { conversation, workspaceId, connected, viewerName, list, history, setBanner } = latest.current;
      const text = composed.text.trim();
      if ((!text && !composed.attachment) || !conversation) return false;
      if (composed.mode === "reply" && windowState(conversation.sessionExpiresAt, Date.now()).status === "EXPIRED") {
        setBanner(EXPIRED_WINDOW_BANNER);
        return false;
      }
      setBanner(null);
      const now = Date.now();
      const localId = temporaryId(now, history.current());
      const note = composed.mode === "note";
      const attachment = composed.attachment;
      appendLocal(
        localMessage({
          id: localId,
          now,
          sender: note ? "internal_note" : "agent",
          senderName: viewerName || "Agent",
          text,
          type: attachment ? attachment.kind.toUpperCase() : "TEXT",
          mediaUrl: attachment?.url,
          metadata: {
            ...(composed.replyTo ? { replyTo: composed.replyTo } : {}),
            ...(attachment ? { fileName: attachment.fileName } : {}),
          },
        }),
      );
      list.update(conversation.id, { lastMessage: sentSnippet(composed.mode, text, attachment), lastMessageTime: "Just now" });
      list.saveCache();

      const base = { conversationId: conversation.id, workspaceId };
      if (note) {
        void (async () => {
          try {
            const answer = await sendMessage(noteBody(base, text, viewerName, composed.replyTo));
            const stored = storedMessage(answer);
            if (answer.ok && stored && textOf(stored.id)) settle(localId, textOf(stored.id), {});
          } catch {
            // the note stays as shown; the next refresh brings the stored one if it was kept
          }
        })();
        return true;
      }
      if (!connected) {
        setBanner(NOT_CONNECTED_BANNER);
        settle(localId, null, { status: "failed" });
        return true;
      }
      void (async () => {
        try {
          const answer = await sendMessage(replyBody(base, text, attachment, composed.replyTo));
          const stored = storedMessage(answer);
          const storedId = stored ? textOf(stored.id) || null : null;
          if (answer.ok && answer.data.success === true) {
            const metadata = parseMetadata(stored?.metadata);
            const arattaiMessageId = textOf(stored?.arattaiMessageId);
            settle(localId, storedId, {
              status: textOf(stored?.status).toLowerCase() || "delivered",
              metadata: metadata ?? (composed.replyTo ? { replyTo: composed.replyTo } : null),
              ...(arattaiMessageId ? { arattaiMessageId } : {}),
            });
            return;
          }
          settle(localId, storedId, { status: "failed" });
          const banner = refusedReplyBanner(answer.status, answer.data);
          if (banner) latest.current.setBanner(banner);
        } catch {
          settle(localId, null, { status: "failed" });
        }
      })();
      return true;
    },
    [appendLocal, settle],
  );

  /** Location, quick replies, template and mini-app: one pattern, no window test here (the service refuses what the window does not allow). */
  const sendKind = useCallback(
    async (type: string, text: string, body: Record<string, unknown>, metadata: Record<string, unknown> | null) => {
      const { conversation, workspaceId, viewerName, history } = latest.current;
      if (!conversation) return;
      const localId = temporaryId(Date.now(), history.current());
      appendLocal(localMessage({ id: localId, now: Date.now(), sender: "agent", senderName: viewerName || "Agent", text, type, metadata }));
      try {
        const answer = await sendMessage({ conversationId: conversation.id, workspaceId, ...body });
        const stored = storedMessage(answer);
        const storedId = stored ? textOf(stored.id) || null : null;
        if (answer.ok && answer.data.success === true) {
          settle(localId, storedId, { status: textOf(stored?.status).toLowerCase() || "delivered" });
        } else {
          settle(localId, storedId, { status: "failed" });
        }
      } catch {
        settle(localId, null, { status: "failed" });
      }
    },
    [appendLocal, settle],
  );

  const sendLocation = useCallback(
    (fields: LocationFields) => {
      const payload = locationPayload(fields);
      void sendKind("LOCATION", locationText(fields), payload, payload);
    },
    [sendKind],
  );

  const sendQuickReplies = useCallback(
    (fields: QuickReplyFields) => {
      const payload = quickRepliesPayload(fields);
      void sendKind("QUICK_REPLIES", fields.prompt.trim(), payload, payload);
    },
    [sendKind],
  );

  const sendTemplate = useCallback(
    (template: TemplateChoice) => void sendKind("TEMPLATE", templateText(template), { templateId: template.id }, null),
    [sendKind],
  );

  const sendMiniApp = useCallback(
    (app: MiniAppChoice) => void sendKind("MINIAPP", miniAppText(app), { miniAppId: app.id }, null),
    [sendKind],
  );

  return { submit, sendLocation, sendQuickReplies, sendTemplate, sendMiniApp };
}
