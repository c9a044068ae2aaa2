import { useEffect, useRef, useState } from "react";
import { useAuth } from "../../lib/auth-context";
import { copyText } from "../../lib/clipboard";
import { Icon } from "../ui/icons";
import { Logo } from "../ui/logo";
import { signOutAndLeave } from "./sign-out";

export function SmallScreenNotice() {
  const { user, logout } = useAuth();
  const [copied, setCopied] = useState(false);
  const timer = useRef<number | undefined>(undefined);
  useEffect(() => () => window.clearTimeout(timer.current), []);

  async function copyLink() {
    if (await copyText(window.location.href)) {
      setCopied(true);
      window.clearTimeout(timer.current);
      timer.current = window.setTimeout(() => setCopied(false), 2500);
    }
  }

  async function share() {
    const url = window.location.href;
    try {
      if (typeof navigator.share === "function") {
        await navigator.share({ title: "Vornic Workstation", text: `Open ${user.workspaceName} on your desktop:`, url });
        return;
      }
    } catch {
      // sharing refused or unavailable: copy instead
    }
    await copyLink();
  }

  return (
    <div className="small-screen">
      <div className="small-screen-inner">
        <Logo to="/" />
        <span className="tag tag-warning">Desktop Workstation Required</span>
        <h1>Please Access Vornic from Desktop</h1>
        <p className="muted">
          The Vornic operations console is optimized for desktop and laptop screens. Please open this workspace on your computer to
          continue.
        </p>
        <div className="small-screen-card">
          <div className="small-screen-card-title">Active Workspace Session</div>
          <dl className="detail-list">
            <dt>Workspace</dt>
            <dd>{user.workspaceName}</dd>
            <dt>Role</dt>
            <dd>{user.role}</dd>
            <dt>User</dt>
            <dd>
              {user.name} ({user.email})
            </dd>
          </dl>
        </div>
        <div className="small-screen-actions">
          <button type="button" className="btn btn-primary btn-block" onClick={share}>
            <Icon name="share" />
            Send to Device / Open on Desktop
          </button>
          <button type="button" className="btn btn-secondary btn-block" onClick={copyLink} aria-live="polite">
            <Icon name="copy" />
            {copied ? "Link Copied to Clipboard!" : "Copy Workstation Link"}
          </button>
          <button type="button" className="btn btn-ghost btn-block" onClick={() => void signOutAndLeave(logout)}>
            <Icon name="logout" />
            Sign Out
          </button>
        </div>
      </div>
    </div>
  );
}
