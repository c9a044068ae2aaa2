// The right column when no conversation is selected.

import { Link } from "react-router-dom";
import { InboxIcon } from "./inbox-icons";

export function InboxWelcome({ connected, onNewChat }: { connected: boolean; onNewChat: () => void }) {
  if (!connected) {
    return (
      <section className="inbox-welcome">
        <span className="inbox-welcome-icon warning">
          <InboxIcon name="alert" size={28} />
        </span>
        <h2>Connect Your Arattai Business Account</h2>
        <p>Vornic operates directly on Arattai's official infrastructure. Connect your Arattai Business account to start streaming inbound customer conversations.</p>
        <span className="inbox-tag tag-warning">Action Required</span>
        <Link to="/onboarding" className="btn btn-primary">
          Connect Arattai Business Account →
        </Link>
      </section>
    );
  }
  return (
    <section className="inbox-welcome">
      <span className="inbox-welcome-icon">
        <InboxIcon name="chat" size={28} />
      </span>
      <h2>Your Arattai Team Inbox is Ready</h2>
      <p>
        Incoming messages sent to your connected Arattai business number will appear here in real time. Your team can collaborate with private internal
        notes, canned responses, and reply with zero per-message fees.
      </p>
      <dl className="inbox-welcome-facts">
        <div>
          <dt>Arattai Connection:</dt>
          <dd>Live on Arattai</dd>
        </div>
        <div>
          <dt>Service Window Engine:</dt>
          <dd>Active (Auto-Reset)</dd>
        </div>
        <div>
          <dt>Data Sovereignty:</dt>
          <dd>Direct Brand Connection</dd>
        </div>
      </dl>
      <div className="inbox-welcome-actions">
        <button type="button" className="btn btn-primary" onClick={onNewChat}>
          Start New Conversation
        </button>
        <Link to="/settings/arattai" className="btn btn-secondary">
          Configure Arattai Keys
        </Link>
      </div>
    </section>
  );
}
