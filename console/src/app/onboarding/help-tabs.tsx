// The channel step's guidance: the OAuth client to create, the webhook receivers to register,
// and where things live in the Arattai business portal.

import { useEffect, useRef, useState } from "react";
import { Icon } from "../../components/ui/icons";
import { copyText } from "../../lib/clipboard";
import { WEBHOOK_GROUPS } from "./options";

const TABS = ["1. API Client (Api console)", "2. Webhooks (All 5 Categories)", "3. Arattai Menus Guide"] as const;

function CopyRow({ label, value, note }: { label: string; value: string; note?: string }) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<number | undefined>(undefined);
  useEffect(() => () => window.clearTimeout(timer.current), []);
  const copy = async () => {
    if (!(await copyText(value))) return;
    setCopied(true);
    window.clearTimeout(timer.current);
    timer.current = window.setTimeout(() => setCopied(false), 2000);
  };
  return (
    <div className="copy-row">
      <div className="copy-row-text">
        <span className="copy-row-label">{label}</span>
        {note ? <span className="field-hint">{note}</span> : null}
        <code>{value}</code>
      </div>
      <button type="button" className="btn btn-secondary" onClick={() => void copy()} aria-label={`Copy ${label}`}>
        <Icon name={copied ? "check" : "copy"} size={16} />
        {copied ? "Copied" : "Copy"}
      </button>
    </div>
  );
}

export function ChannelHelpTabs({ origin }: { origin: string }) {
  const [tab, setTab] = useState(0);
  return (
    <section className="help-tabs" aria-label="How to connect Arattai">
      <div role="tablist" className="help-tablist">
        {TABS.map((title, index) => (
          <button
            key={title}
            type="button"
            role="tab"
            id={`help-tab-${index}`}
            aria-selected={tab === index}
            aria-controls={`help-panel-${index}`}
            className={`help-tab${tab === index ? " is-active" : ""}`}
            onClick={() => setTab(index)}
          >
            {title}
          </button>
        ))}
      </div>
      <div role="tabpanel" id={`help-panel-${tab}`} aria-labelledby={`help-tab-${tab}`} className="help-panel">
        {tab === 0 ? (
          <>
            <ol>
              <li>Sign in to the Arattai business portal and open Developer space → Api console.</li>
              <li>Choose "Add client", pick a server-based application and name it after your workspace.</li>
              <li>Register the redirect URI below, save, and copy the generated Client ID and Client Secret into the fields on this page.</li>
            </ol>
            <CopyRow label="Redirect URI" value={`${origin}/settings/arattai`} />
          </>
        ) : tab === 1 ? (
          <>
            <p>Register one receiver per webhook category in Arattai's webhook settings, each with the shared secret you enter below.</p>
            {WEBHOOK_GROUPS.map(({ group, note }) => (
              <CopyRow key={group} label={group} note={note} value={`${origin}/api/webhooks/arattai/${group}`} />
            ))}
          </>
        ) : (
          <ul>
            <li>
              <strong>Developer space → Api console</strong>: OAuth clients (Client ID and Client Secret) and their redirect URIs.
            </li>
            <li>
              <strong>Developer space → Webhooks</strong>: the five receiver addresses and their signing secrets.
            </li>
            <li>
              <strong>Business numbers</strong>: your registered number in E.164 form, its display name and its status.
            </li>
            <li>
              <strong>Business profile</strong>: description, website, privacy and terms links; the Brand Asset Studio keeps them in step.
            </li>
          </ul>
        )}
      </div>
    </section>
  );
}
