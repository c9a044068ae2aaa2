// The team inbox at /inbox: the conversation list on the left, the selected conversation's
// history and the composer on the right. It keeps itself current by polling the service.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useSearchParams } from "react-router-dom";
import { LoadingScreen } from "../../components/loading-screen";
import { useAuth } from "../../lib/auth-context";
import { copyText } from "../../lib/clipboard";
import { safeUrl } from "../../lib/safe-url";
import { textOf } from "../../lib/storage";
import { BUILT_IN_CANNED, normaliseCanned, pickCanned, type Attachment, type CannedResponse, type LocationFields, type QuickReplyFields } from "./canned";
import { Composer, type ComposerHandle, type ComposerMode } from "./composer";
import { ConversationHeader } from "./conversation-header";
import { ConversationListPanel } from "./conversation-list";
import { fetchCanned, setConversationStatus, uploadFile } from "./inbox-api";
import { readCachedCanned, readPinned, saveCachedCanned, savePinned, type PinnedMap } from "./inbox-storage";
import { InboxWelcome } from "./inbox-welcome";
import type { MessageActions } from "./message-bubble";
import { MessageHistoryView } from "./message-history";
import { MessageInfoDialog } from "./message-info-dialog";
import type { ReplyContext, ShownMessage } from "./model";
import { NewChatDialog } from "./new-chat-dialog";
import { MiniAppPicker, TemplatePicker } from "./picker-dialogs";
import { downloadName, replyContextOf } from "./rendering";
import { INITIAL_LOCATION, INITIAL_QUICK_REPLIES, LocationDialog, QuickReplyDialog } from "./send-dialogs";
import { useConversationList } from "./use-conversation-list";
import { useMessageHistory } from "./use-message-history";
import { useSender } from "./use-sender";
import "./inbox.css";

const TOAST_MS = 2500;
const RING_MS = 1800;
/** How many older pages a deep link may look through for its conversation. */
const DEEP_LINK_PAGES = 20;

type Dialog = "location" | "quick" | "template" | "miniapp" | "newchat" | null;

export default function InboxPage() {
  const { user } = useAuth();
  const workspaceId = user.workspaceId || user.activeOrgId || "";
  // A change of workspace starts the screen afresh: timers, listeners and held lists.
  return <InboxScreen key={workspaceId} workspaceId={workspaceId} />;
}

function InboxScreen({ workspaceId }: { workspaceId: string }) {
  const { user, isArattaiConnected } = useAuth();
  const viewer = useMemo(() => ({ name: user.name }), [user.name]);

  const [selectedId, setSelectedId] = useState<string | null>(null);
  const selectedRef = useRef<string | null>(null);
  const select = useCallback((id: string | null) => {
    selectedRef.current = id;
    setSelectedId(id);
  }, []);

  const list = useConversationList(workspaceId, selectedRef, select);
  const conversation = list.conversations.find((c) => c.id === selectedId) ?? null;
  const { conversations, update } = list;
  const markRead = useCallback(
    (id: string) => {
      if (conversations.find((c) => c.id === id)?.unreadCount) update(id, { unreadCount: 0 });
    },
    [conversations, update],
  );
  const history = useMessageHistory(workspaceId, conversation ? conversation.id : null, conversation?.customerName ?? "Customer", viewer, markRead);

  // Composer state.
  const [mode, setMode] = useState<ComposerMode>("reply");
  const [text, setText] = useState("");
  const [attachment, setAttachment] = useState<Attachment | null>(null);
  const [uploading, setUploading] = useState(false);
  const [replyTo, setReplyTo] = useState<ReplyContext | null>(null);
  const [banner, setBanner] = useState<string | null>(null);
  const [emojiOpen, setEmojiOpen] = useState(false);
  const composer = useRef<ComposerHandle>(null);

  const [dialog, setDialog] = useState<Dialog>(null);
  const [info, setInfo] = useState<ShownMessage | null>(null);
  const [locationFields, setLocationFields] = useState<LocationFields>(INITIAL_LOCATION);
  const [quickFields, setQuickFields] = useState<QuickReplyFields>(INITIAL_QUICK_REPLIES);
  const [pinned, setPinned] = useState<PinnedMap>(readPinned);
  const [ringingId, setRingingId] = useState<string | null>(null);
  const [toast, setToast] = useState<{ text: string; at: number } | null>(null);
  const [canned, setCanned] = useState<CannedResponse[]>(() => (workspaceId && readCachedCanned(workspaceId)) || BUILT_IN_CANNED);

  const showToast = useCallback((message: string) => setToast({ text: message, at: Date.now() }), []);
  useEffect(() => {
    if (!toast) return;
    const timer = window.setTimeout(() => setToast(null), TOAST_MS);
    return () => window.clearTimeout(timer);
  }, [toast]);

  // Deep links: /inbox?c=<id> (the shell's message toast) and /inbox?conversationId=<id>.
  const [params] = useSearchParams();
  const linked = params.get("c") || params.get("conversationId");
  const deepLinkPages = useRef(0);
  useEffect(() => {
    if (linked) {
      deepLinkPages.current = 0;
      select(linked);
    }
  }, [linked, select]);
  // A selected conversation that is not among the loaded pages (a deep link to an older one):
  // page on until it is found, else fall back to the newest.
  const { loaded, hasMore, loadingOlder, loadOlder } = list;
  useEffect(() => {
    if (!loaded || !selectedId || list.conversations.some((c) => c.id === selectedId)) return;
    if (hasMore && deepLinkPages.current < DEEP_LINK_PAGES) {
      if (!loadingOlder) {
        deepLinkPages.current += 1;
        void loadOlder();
      }
      return;
    }
    select(list.conversations[0]?.id ?? null);
  }, [loaded, selectedId, list.conversations, hasMore, loadingOlder, loadOlder, select]);

  // A quote or a banner belongs to the conversation it was made in.
  useEffect(() => {
    setReplyTo(null);
    setBanner(null);
  }, [selectedId]);

  // Canned responses: the cached list at once, then the workspace's own when it has some.
  useEffect(() => {
    if (!workspaceId) return;
    let live = true;
    fetchCanned(workspaceId)
      .then((answer) => {
        const fresh = answer.ok ? normaliseCanned(answer.data.cannedResponses) : null;
        if (!live || !fresh) return;
        setCanned(fresh);
        saveCachedCanned(workspaceId, fresh);
      })
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [workspaceId]);

  // The list's window badges and tabs follow the clock between refreshes too.
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => setNow(Date.now()), [list.conversations]);
  useEffect(() => {
    const timer = window.setInterval(() => setNow(Date.now()), 30_000);
    return () => window.clearInterval(timer);
  }, []);
  const openNewChat = useCallback(() => setDialog("newchat"), []);

  const sender = useSender({
    workspaceId,
    connected: isArattaiConnected,
    viewerName: user.name,
    conversation,
    history,
    list,
    setBanner,
  });

  const onSend = () => {
    const sent = sender.submit({ mode, text, attachment, replyTo });
    if (sent) {
      setAttachment(null);
      setEmojiOpen(false);
      setText("");
      setReplyTo(null);
    }
    return sent;
  };

  const onUpload = async (file: File, kind: string) => {
    setUploading(true);
    try {
      const answer = await uploadFile(workspaceId, file);
      const url = textOf(answer.data.url);
      if (answer.ok && answer.data.success === true && url) {
        const size = Number(answer.data.fileSize);
        setAttachment({ kind, url, fileName: textOf(answer.data.fileName) || file.name, size: Number.isFinite(size) ? size : file.size });
      } else {
        window.alert(textOf(answer.data.error) || "File upload failed.");
      }
    } catch (error) {
      window.alert(`Failed to upload file: ${error instanceof Error && error.message ? error.message : "Unknown error"}`);
    } finally {
      setUploading(false);
    }
  };

  const onPickCanned = (response: CannedResponse) => {
    const picked = pickCanned(text, response);
    setText(picked.text);
    switch (picked.action) {
      case "location":
        setLocationFields((fields) => ({ ...fields, ...picked.location }));
        setDialog("location");
        showToast(picked.toast);
        break;
      case "quick_replies":
        setQuickFields((fields) => ({ ...fields, ...picked.quickReplies }));
        setDialog("quick");
        showToast(picked.toast);
        break;
      case "media":
        setAttachment(picked.attachment);
        showToast(picked.toast);
        break;
      case "template":
        setDialog("template");
        showToast(picked.toast);
        break;
      default:
        break;
    }
  };

  // Message actions: local to this browser, never sent to the service.
  const latest = useRef({ history, conversationId: conversation?.id ?? null, showToast });
  latest.current = { history, conversationId: conversation?.id ?? null, showToast };
  const ring = useCallback((id: string) => {
    setRingingId(id);
    window.setTimeout(() => setRingingId((current) => (current === id ? null : current)), RING_MS);
  }, []);
  const scrollToMessage = useCallback(
    (match: (m: ShownMessage) => boolean) => {
      const { history: h } = latest.current;
      const target = h.current().find(match);
      const view = h.scroller.current;
      if (!target || !view) return;
      const element = Array.from(view.querySelectorAll<HTMLElement>("[data-message-id]")).find((e) => e.dataset.messageId === target.id);
      element?.scrollIntoView({ behavior: "smooth", block: "center" });
      ring(target.id);
    },
    [ring],
  );
  const download = useCallback(async (message: ShownMessage) => {
    const url = safeUrl(message.mediaUrl);
    if (!url) return;
    latest.current.showToast("Downloading media...");
    // A service file is fetched by its relative address, so that inside the desktop host the
    // call goes through the host's client to the public origin like every other /api/ call.
    const relative = (message.mediaUrl ?? "").trim();
    const target = relative.startsWith("/api/") ? relative : url;
    try {
      const response = await fetch(target, { credentials: "same-origin" });
      if (!response.ok) throw new Error(`status ${response.status}`);
      const blob = await response.blob();
      const objectUrl = URL.createObjectURL(blob);
      const anchor = document.createElement("a");
      anchor.href = objectUrl;
      anchor.download = downloadName(message);
      document.body.appendChild(anchor);
      anchor.click();
      anchor.remove();
      window.setTimeout(() => URL.revokeObjectURL(objectUrl), 10_000);
    } catch {
      window.open(url, "_blank", "noopener,noreferrer");
    }
  }, []);
  const actions = useMemo<MessageActions>(
    () => ({
      react(id, emoji) {
        latest.current.history.setMessages((held) =>
          held.map((m) => (m.id === id ? { ...m, reactions: m.reactions.includes(emoji) ? m.reactions.filter((e) => e !== emoji) : [...m.reactions, emoji] } : m)),
        );
        latest.current.showToast("Reaction saved in inbox (Arattai Business API does not support remote reaction sync)");
      },
      quote(message) {
        setReplyTo(replyContextOf(message));
        composer.current?.focus();
      },
      download(message) {
        void download(message);
      },
      copy(message) {
        void copyText(message.text).then(() => latest.current.showToast("Message text copied to clipboard"));
      },
      togglePin(message) {
        const conversationId = latest.current.conversationId;
        if (!conversationId) return;
        setPinned((map) => {
          const unpin = map[conversationId] === message.id;
          const next = { ...map, [conversationId]: unpin ? null : message.id };
          savePinned(next);
          latest.current.showToast(unpin ? "Message unpinned" : "Message pinned to top of conversation");
          return next;
        });
      },
      info(message) {
        setInfo(message);
      },
      remove(id) {
        latest.current.history.setMessages((held) => held.filter((m) => m.id !== id));
        latest.current.showToast("Message removed from view");
      },
      jumpTo(reply) {
        scrollToMessage((m) => (reply.id !== "" && m.id === reply.id) || (reply.arattaiMessageId !== "" && m.arattaiMessageId === reply.arattaiMessageId));
      },
    }),
    [download, scrollToMessage],
  );

  const onStatus = (status: string) => {
    if (!conversation) return;
    list.update(conversation.id, { status });
    void setConversationStatus(workspaceId, conversation.id, status).catch(() => undefined);
  };

  const onNewChatStarted = async (conversationId: string) => {
    await list.load("first");
    deepLinkPages.current = 0;
    select(conversationId);
    setDialog(null);
  };

  if (!list.loaded) return <LoadingScreen message="Your dashboard is loading..." fullScreen={false} />;

  const pinnedId = conversation ? pinned[conversation.id] ?? null : null;

  return (
    <div className="inbox">
      <ConversationListPanel
        conversations={list.conversations}
        selectedId={selectedId}
        onSelect={select}
        hasMore={list.hasMore}
        loadingOlder={list.loadingOlder}
        onLoadOlder={list.loadOlder}
        onNewChat={openNewChat}
        now={now}
      />
      <section className="inbox-chat" aria-label="Conversation">
        {conversation ? (
          <>
            <ConversationHeader conversation={conversation} onStatus={onStatus} />
            <MessageHistoryView
              history={history}
              customerName={conversation.customerName}
              workspaceName={user.workspaceName}
              pinnedId={pinnedId}
              ringingId={ringingId}
              actions={actions}
              onUnpin={() => {
                const next = { ...pinned, [conversation.id]: null };
                setPinned(next);
                savePinned(next);
                showToast("Message unpinned");
              }}
              onJumpToPinned={(message) => scrollToMessage((m) => m.id === message.id)}
            />
            <Composer
              ref={composer}
              mode={mode}
              onMode={setMode}
              text={text}
              onText={setText}
              attachment={attachment}
              onRemoveAttachment={() => setAttachment(null)}
              uploading={uploading}
              onUpload={(file, kind) => void onUpload(file, kind)}
              replyTo={replyTo}
              onClearReply={() => setReplyTo(null)}
              banner={banner}
              canned={canned}
              onPickCanned={onPickCanned}
              onSend={onSend}
              onLocation={() => setDialog("location")}
              onQuickReplies={() => setDialog("quick")}
              onTemplate={() => setDialog("template")}
              onMiniApp={() => setDialog("miniapp")}
              agent={{ name: user.name || "Agent", role: user.role, workspaceName: user.workspaceName || "Brand", avatarUrl: user.avatarUrl }}
              emojiOpen={emojiOpen}
              onEmojiOpen={setEmojiOpen}
            />
          </>
        ) : selectedId ? (
          <LoadingScreen message="Loading conversation..." fullScreen={false} />
        ) : (
          <InboxWelcome connected={isArattaiConnected} onNewChat={openNewChat} />
        )}
      </section>

      {dialog === "location" ? (
        <LocationDialog
          fields={locationFields}
          onChange={setLocationFields}
          onClose={() => setDialog(null)}
          onSend={() => {
            sender.sendLocation(locationFields);
            setDialog(null);
            setLocationFields((fields) => ({ ...fields, name: "", address: "" }));
          }}
        />
      ) : null}
      {dialog === "quick" ? (
        <QuickReplyDialog
          fields={quickFields}
          onChange={setQuickFields}
          onClose={() => setDialog(null)}
          onSend={() => {
            sender.sendQuickReplies(quickFields);
            setDialog(null);
            setQuickFields((fields) => ({ ...fields, prompt: "" }));
          }}
        />
      ) : null}
      {dialog === "template" ? (
        <TemplatePicker
          workspaceId={workspaceId}
          onClose={() => setDialog(null)}
          onSend={(template) => {
            setDialog(null);
            sender.sendTemplate(template);
          }}
        />
      ) : null}
      {dialog === "miniapp" ? (
        <MiniAppPicker
          workspaceId={workspaceId}
          onClose={() => setDialog(null)}
          onSend={(app) => {
            setDialog(null);
            sender.sendMiniApp(app);
          }}
        />
      ) : null}
      {dialog === "newchat" ? <NewChatDialog workspaceId={workspaceId} onClose={() => setDialog(null)} onStarted={(id) => void onNewChatStarted(id)} /> : null}
      {info ? (
        <MessageInfoDialog
          message={info}
          onClose={() => setInfo(null)}
          onCopyId={() => void copyText(info.id).then(() => showToast("Message ID copied to clipboard"))}
          onDownload={() => void download(info)}
        />
      ) : null}
      {toast ? (
        <div className="inbox-toast" role="status" key={toast.at}>
          {toast.text}
        </div>
      ) : null}
    </div>
  );
}
