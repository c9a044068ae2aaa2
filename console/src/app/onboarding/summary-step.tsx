// Step 3: what the wizard recorded, and the launch into the shared inbox.

import { Alert } from "../../components/ui/fields";
import { firstWord, type WizardFields } from "./wizard-rules";

export function SummaryStep({
  fields,
  connectedNumber,
  skipped,
  oauthConnected,
  authorizing,
  error,
  onAuthorize,
  onLaunch,
  onBack,
}: {
  fields: WizardFields;
  connectedNumber: string;
  skipped: boolean;
  oauthConnected: boolean;
  authorizing: boolean;
  error: string;
  onAuthorize(): void;
  onLaunch(): void;
  onBack(): void;
}) {
  const rows: [string, React.ReactNode][] = [
    ["Operating Brand:", fields.companyName || "—"],
    ["Legal Entity:", fields.legalEntityName || "—"],
    ["Category:", fields.industry || "—"],
    ["Arattai Display Name:", fields.arattaiDisplayName || fields.companyName || "—"],
    ["Connected Arattai Number:", skipped || !connectedNumber ? "Pending (configure in Settings)" : connectedNumber],
    ["Primary Support Email:", fields.supportEmail || "—"],
    ["Country & Timezone:", `${firstWord(fields.country) || "—"} / ${firstWord(fields.timezone) || "—"}`],
    ["Inbound Webhook:", skipped ? "Ready for Arattai Stream" : "Active • HMAC-SHA256"],
    [
      "Outbound OAuth 2.0:",
      oauthConnected ? (
        "Active & Auto-Refreshing"
      ) : (
        <button type="button" className="btn-link" disabled={authorizing} onClick={onAuthorize}>
          {authorizing ? "Opening Arattai Authorization..." : "Authorize OAuth Now →"}
        </button>
      ),
    ],
  ];
  return (
    <section className="wizard-card" aria-labelledby="summary-heading">
      <header className="wizard-card-header">
        <h2 id="summary-heading">Workspace Summary</h2>
        <p>Check what was recorded, then open your team's shared inbox.</p>
      </header>
      <dl className="summary-list">
        {rows.map(([label, value]) => (
          <div key={label} className="summary-row">
            <dt>{label}</dt>
            <dd>{value}</dd>
          </div>
        ))}
      </dl>
      {error ? <Alert>{error}</Alert> : null}
      <div className="wizard-actions">
        <button type="button" className="btn btn-ghost" onClick={onBack}>
          ← Back to Arattai Connection
        </button>
        <button type="button" className="btn btn-primary btn-lg" onClick={onLaunch}>
          {skipped ? "Launch Workspace & Team Inbox →" : "Launch Shared Team Inbox →"}
        </button>
      </div>
    </section>
  );
}
