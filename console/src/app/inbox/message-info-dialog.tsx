// "Message Information": everything the inbox holds about one message.

import { safeUrl } from "../../lib/safe-url";
import { InboxIcon } from "./inbox-icons";
import { Modal } from "./modal";
import type { ShownMessage } from "./model";
import { directionLabel, statusLine } from "./rendering";

export function MessageInfoDialog({
  message,
  onCopyId,
  onDownload,
  onClose,
}: {
  message: ShownMessage;
  onCopyId: () => void;
  onDownload: () => void;
  onClose: () => void;
}) {
  const media = safeUrl(message.mediaUrl);
  let metadata = "null";
  try {
    metadata = JSON.stringify(message.metadata, null, 2) ?? "null";
  } catch {
    metadata = "[unreadable]";
  }
  const rows: [string, React.ReactNode][] = [
    ["Status", message.sender === "internal_note" ? "Internal note" : statusLine(message.status).label],
    ["Direction", directionLabel(message)],
    ["Sender", message.senderName],
    ["Timestamp", new Date(message.createdAt).toLocaleString()],
    [
      "Message ID",
      <span className="inbox-info-id">
        <code>{message.id}</code>
        <button type="button" className="icon-button" title="Copy message ID" aria-label="Copy message ID" onClick={onCopyId}>
          <InboxIcon name="copy" size={15} />
        </button>
      </span>,
    ],
    ["Type", message.type],
    ["Content", <span className="inbox-text">{message.text || "—"}</span>],
  ];
  if (message.mediaUrl) {
    rows.push([
      "Media URL",
      <span className="inbox-info-id">
        <code>{message.mediaUrl}</code>
        {media ? (
          <button type="button" className="icon-button" title="Download Media" aria-label="Download Media" onClick={onDownload}>
            <InboxIcon name="download" size={15} />
          </button>
        ) : null}
      </span>,
    ]);
  }
  return (
    <Modal title="Message Information" onClose={onClose} wide>
      <dl className="inbox-info">
        {rows.map(([label, value]) => (
          <div key={label}>
            <dt>{label}</dt>
            <dd>{value}</dd>
          </div>
        ))}
      </dl>
      <h3 className="inbox-info-heading">Metadata</h3>
      <pre className="inbox-info-json">{metadata}</pre>
    </Modal>
  );
}
