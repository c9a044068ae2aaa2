import { useEffect } from "react";
import { Link } from "react-router-dom";
import { Icon } from "../ui/icons";
import type { Announcement } from "./message-watcher";

export function MessageToast({ announcement, onClose }: { announcement: Announcement; onClose(): void }) {
  useEffect(() => {
    const timer = window.setTimeout(onClose, 6000);
    return () => window.clearTimeout(timer);
  }, [announcement, onClose]);
  return (
    <div className="toast" role="status" aria-live="polite">
      <div className="toast-body">
        <div className="toast-heading">New Arattai Message</div>
        <div className="toast-sender">{announcement.senderName}</div>
        <div className="toast-snippet">{announcement.snippet || "New incoming message"}</div>
        <Link to={`/inbox?c=${encodeURIComponent(announcement.conversationId)}`} className="btn-link" onClick={onClose}>
          Open Chat
        </Link>
      </div>
      <button type="button" className="icon-button" aria-label="Close" title="Close" onClick={onClose}>
        <Icon name="close" size={16} />
      </button>
    </div>
  );
}
