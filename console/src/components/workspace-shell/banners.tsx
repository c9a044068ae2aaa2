import { useState } from "react";
import { Link } from "react-router-dom";
import { useAdmin } from "../../lib/admin-context";
import { notificationPermission, requestNotificationPermission, showDesktopNotification } from "../../lib/notifications";
import { SESSION_KEYS, sessionStore } from "../../lib/storage";
import { Icon } from "../ui/icons";

export function NotificationPrompt() {
  const [visible, setVisible] = useState(
    () => sessionStore.readText(SESSION_KEYS.dismissNotificationPrompt) !== "true" && notificationPermission() === "default",
  );
  if (!visible) return null;
  return (
    <div className="banner banner-info" role="region" aria-label="Notifications">
      <Icon name="bell" />
      <p>Enable desktop sound &amp; push notifications to receive instant alerts when customers message your workspace on Arattai.</p>
      <div className="banner-actions">
        <button
          type="button"
          className="btn btn-primary"
          onClick={async () => {
            const answer = await requestNotificationPermission();
            setVisible(false);
            if (answer === "granted") {
              showDesktopNotification("Notifications Enabled", {
                body: "You will now receive desktop notifications for inbound Arattai customer messages.",
              });
            }
          }}
        >
          Enable Notifications
        </button>
        <button
          type="button"
          className="icon-button"
          title="Dismiss"
          aria-label="Dismiss"
          onClick={() => {
            setVisible(false);
            sessionStore.writeText(SESSION_KEYS.dismissNotificationPrompt, "true");
          }}
        >
          <Icon name="close" />
        </button>
      </div>
    </div>
  );
}

export function ImpersonationBanner() {
  const { impersonatedTenant, exitImpersonation } = useAdmin();
  if (!impersonatedTenant) return null;
  return (
    <div className="banner banner-danger" role="region" aria-label="Impersonation">
      <Icon name="shield" />
      <p>
        <strong>PLATFORM ADMIN IMPERSONATION ACTIVE:</strong>
        {` Viewing workspace ${impersonatedTenant.name} (${impersonatedTenant.ownerEmail ?? ""}) with Tenant Owner privileges.`}
      </p>
      <div className="banner-actions">
        <button
          type="button"
          className="btn btn-secondary"
          onClick={() => {
            exitImpersonation();
            window.location.assign("/admin/tenants");
          }}
        >
          Exit Impersonation &amp; Return to Platform Admin
        </button>
      </div>
    </div>
  );
}

export function ChannelBanner({ pathname, connected }: { pathname: string; connected: boolean }) {
  if (connected || pathname === "/onboarding" || pathname === "/settings/arattai") return null;
  return (
    <div className="banner banner-warning" role="region" aria-label="Arattai connection">
      <Icon name="alert" />
      <p>
        <strong>Arattai Business Account Not Connected:</strong> Connect your official Arattai number to start receiving live customer
        messages.
      </p>
      <div className="banner-actions">
        <Link to="/onboarding" className="btn btn-secondary">
          Connect Arattai →
        </Link>
      </div>
    </div>
  );
}
