// Step 2: the Arattai channel, saved through the service's onboarding probe or authorised with
// OAuth. The client secret and the webhook secret live only in this page's memory.

import type { FormEvent } from "react";
import { Alert, PasswordField, TextField } from "../../components/ui/fields";
import { ChannelHelpTabs } from "./help-tabs";
import { CHANNEL_MESSAGES, type ChannelSecrets, type WizardFields } from "./wizard-rules";

export interface ChannelStepProps {
  origin: string;
  fields: WizardFields;
  secrets: ChannelSecrets;
  onField(key: "phoneNumber" | "appId", value: string): void;
  onSecret(key: keyof ChannelSecrets, value: string): void;
  onSave(anyway: boolean): void;
  onAuthorize(): void;
  onSkip(): void;
  onBack(): void;
  saving: boolean;
  authorizing: boolean;
  error: string;
  offerAnyway: boolean;
}

export function ChannelStep(props: ChannelStepProps) {
  const { fields, secrets, saving, authorizing } = props;
  const busy = saving || authorizing;
  const submit = (event: FormEvent) => {
    event.preventDefault();
    props.onSave(false);
  };
  return (
    <form className="wizard-card" onSubmit={submit} noValidate>
      <header className="wizard-card-header">
        <h2>Connect your Arattai Business Account</h2>
        <p>Create an API client in the Arattai developer console, register the webhook receivers, then enter the keys below.</p>
      </header>
      <ChannelHelpTabs origin={props.origin} />
      <div className="wizard-grid">
        <TextField
          label="Arattai Business Phone Number (E.164 Format)"
          name="phoneNumber"
          type="tel"
          placeholder="+919876543210"
          value={fields.phoneNumber}
          onChange={(e) => props.onField("phoneNumber", e.target.value)}
        />
        <TextField
          label="Arattai Client ID (App ID)"
          name="appId"
          autoComplete="off"
          placeholder="ArattaiBusiness.1000.XXXXXXXX"
          value={fields.appId}
          onChange={(e) => props.onField("appId", e.target.value)}
          hint={fields.appId.includes("@") ? <span className="field-warning">{CHANNEL_MESSAGES.clientIdLooksLikeEmail}</span> : undefined}
        />
        <PasswordField
          label="Arattai Client Secret"
          name="appSecret"
          autoComplete="off"
          value={secrets.appSecret}
          onChange={(e) => props.onSecret("appSecret", e.target.value)}
        />
        <PasswordField
          label="Webhook Shared Secret — Conversation Webhook (Optional / Recommended)"
          name="sharedSecret"
          autoComplete="off"
          value={secrets.sharedSecret}
          onChange={(e) => props.onSecret("sharedSecret", e.target.value)}
        />
      </div>
      {props.error ? (
        <div className="wizard-error">
          <Alert>{props.error}</Alert>
          {props.offerAnyway ? (
            <button type="button" className="btn btn-secondary" disabled={busy} onClick={() => props.onSave(true)}>
              Save &amp; Continue Anyway
            </button>
          ) : null}
        </div>
      ) : null}
      <div className="wizard-actions">
        <button type="button" className="btn btn-ghost" disabled={busy} onClick={props.onBack}>
          ← Back to Company Info
        </button>
        <div className="wizard-actions-main">
          <button type="button" className="btn btn-secondary btn-lg" disabled={busy} aria-busy={authorizing} onClick={props.onAuthorize}>
            {authorizing ? <span className="spinner" aria-hidden="true" /> : null}
            {authorizing ? "Opening Arattai Authorization..." : "Authorize with Arattai (OAuth 2.0) →"}
          </button>
          <button type="submit" className="btn btn-primary btn-lg" disabled={busy} aria-busy={saving}>
            {saving ? <span className="spinner" aria-hidden="true" /> : null}
            Save &amp; Continue
          </button>
        </div>
      </div>
      <button type="button" className="btn-link wizard-skip" disabled={busy} onClick={props.onSkip}>
        I don't have my Arattai credentials yet — Connect later in Settings →
      </button>
    </form>
  );
}
