// The location and quick-reply dialogs of the composer.

import { useState } from "react";
import type { LocationFields, QuickReplyFields } from "./canned";
import { cleanOptions } from "./compose";
import { InboxIcon } from "./inbox-icons";
import { Modal } from "./modal";

export const INITIAL_LOCATION: LocationFields = { name: "", address: "", latitude: "22.5726", longitude: "88.3639" };
export const INITIAL_QUICK_REPLIES: QuickReplyFields = { prompt: "", options: ["Yes, confirm", "Request call back", "More details"] };
const MAX_OPTIONS = 5;

export function LocationDialog({
  fields,
  onChange,
  onSend,
  onClose,
}: {
  fields: LocationFields;
  onChange: (fields: LocationFields) => void;
  onSend: () => void;
  onClose: () => void;
}) {
  const [locating, setLocating] = useState(false);
  const set = (key: keyof LocationFields) => (event: React.ChangeEvent<HTMLInputElement>) => onChange({ ...fields, [key]: event.target.value });
  const ready = fields.latitude.trim() !== "" && fields.longitude.trim() !== "";

  const useGps = () => {
    if (!navigator.geolocation) {
      window.alert("Location access denied or unavailable.");
      return;
    }
    setLocating(true);
    navigator.geolocation.getCurrentPosition(
      (position) => {
        setLocating(false);
        onChange({ ...fields, latitude: position.coords.latitude.toFixed(6), longitude: position.coords.longitude.toFixed(6) });
      },
      () => {
        setLocating(false);
        window.alert("Location access denied or unavailable.");
      },
      { timeout: 10_000 },
    );
  };

  return (
    <Modal
      title="Send Business Location"
      onClose={onClose}
      footer={<SendFooter label="Send Location Pin" ready={ready} onSend={onSend} onClose={onClose} />}
    >
      <div className="form">
        <div className="field">
          <label htmlFor="loc-name">Place Name</label>
          <input id="loc-name" className="input" value={fields.name} onChange={set("name")} placeholder="Head Office" />
        </div>
        <div className="field">
          <label htmlFor="loc-address">Address</label>
          <input id="loc-address" className="input" value={fields.address} onChange={set("address")} placeholder="Street, city" />
        </div>
        <div className="inbox-field-row">
          <div className="field">
            <label htmlFor="loc-lat">Latitude</label>
            <input id="loc-lat" className="input" inputMode="decimal" value={fields.latitude} onChange={set("latitude")} />
          </div>
          <div className="field">
            <label htmlFor="loc-lng">Longitude</label>
            <input id="loc-lng" className="input" inputMode="decimal" value={fields.longitude} onChange={set("longitude")} />
          </div>
        </div>
        <button type="button" className="btn btn-secondary" onClick={useGps} disabled={locating}>
          <InboxIcon name="crosshair" size={16} />
          {locating ? "Locating..." : "Use My GPS"}
        </button>
      </div>
    </Modal>
  );
}

export function QuickReplyDialog({
  fields,
  onChange,
  onSend,
  onClose,
}: {
  fields: QuickReplyFields;
  onChange: (fields: QuickReplyFields) => void;
  onSend: () => void;
  onClose: () => void;
}) {
  const ready = fields.prompt.trim() !== "" && cleanOptions(fields.options).length > 0;
  const setOption = (index: number, value: string) => onChange({ ...fields, options: fields.options.map((o, i) => (i === index ? value : o)) });
  return (
    <Modal
      title="Send Quick Reply Options"
      onClose={onClose}
      footer={<SendFooter label="Send Quick Replies" ready={ready} onSend={onSend} onClose={onClose} />}
    >
      <div className="form">
        <div className="field">
          <label htmlFor="qr-prompt">Prompt</label>
          <input
            id="qr-prompt"
            className="input"
            value={fields.prompt}
            onChange={(event) => onChange({ ...fields, prompt: event.target.value })}
            placeholder="How would you like to proceed?"
          />
        </div>
        <fieldset className="inbox-options">
          <legend className="field-label">Options</legend>
          {fields.options.map((option, index) => (
            <div className="inbox-option" key={index}>
              <input
                className="input"
                aria-label={`Option ${index + 1}`}
                value={option}
                onChange={(event) => setOption(index, event.target.value)}
              />
              {fields.options.length > 1 ? (
                <button
                  type="button"
                  className="icon-button"
                  aria-label={`Remove option ${index + 1}`}
                  title="Remove option"
                  onClick={() => onChange({ ...fields, options: fields.options.filter((_, i) => i !== index) })}
                >
                  <InboxIcon name="close" size={15} />
                </button>
              ) : null}
            </div>
          ))}
          {fields.options.length < MAX_OPTIONS ? (
            <button type="button" className="btn btn-secondary" onClick={() => onChange({ ...fields, options: [...fields.options, ""] })}>
              <InboxIcon name="plus" size={15} /> Add Option
            </button>
          ) : null}
        </fieldset>
      </div>
    </Modal>
  );
}

// Cancel and the dialog's send button, which waits until the fields are usable.
function SendFooter({ label, ready, onSend, onClose }: { label: string; ready: boolean; onSend: () => void; onClose: () => void }) {
  return (
    <>
      <button type="button" className="btn btn-ghost" onClick={onClose}>
        Cancel
      </button>
      <button type="button" className="btn btn-primary" disabled={!ready} onClick={onSend}>
        {label}
      </button>
    </>
  );
}
