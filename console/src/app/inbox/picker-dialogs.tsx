// The template and mini-app pickers: each loads the workspace's list when it opens.

import { useEffect, useRef, useState } from "react";
import { Link } from "react-router-dom";
import { fetchMiniApps, fetchTemplates, type Answer } from "./inbox-api";
import { Modal } from "./modal";
import { approvedTemplates, miniApps, type MiniAppChoice, type TemplateChoice } from "./pickers";

/** The list, loaded once when the dialog opens; null while it loads. */
function useList<T>(load: () => Promise<Answer>, read: (answer: Answer) => T[]): T[] | null {
  const [items, setItems] = useState<T[] | null>(null);
  const source = useRef({ load, read });
  useEffect(() => {
    let live = true;
    const { load: fetchList, read: readList } = source.current;
    fetchList()
      .then((answer) => live && setItems(readList(answer)))
      .catch(() => live && setItems([]));
    return () => {
      live = false;
    };
  }, []);
  return items;
}

function Loading() {
  return (
    <div className="inbox-picker-loading" role="status">
      <span className="spinner" aria-hidden="true" /> Loading...
    </div>
  );
}

export function TemplatePicker({ workspaceId, onSend, onClose }: { workspaceId: string; onSend: (template: TemplateChoice) => void; onClose: () => void }) {
  const items = useList(() => fetchTemplates(workspaceId), approvedTemplates);
  return (
    <Modal title="Select Arattai HSM Template" onClose={onClose} wide>
      {items === null ? (
        <Loading />
      ) : items.length === 0 ? (
        <div className="inbox-picker-empty">
          <p>No approved templates found in this workspace.</p>
          <Link to="/templates">Create &amp; Submit Arattai Template →</Link>
        </div>
      ) : (
        <ul className="inbox-picker-list">
          {items.map((template) => (
            <li key={template.id}>
              <div className="inbox-picker-head">
                <strong>{template.name}</strong>
                <span className="inbox-tag tag-approved">{template.status}</span>
              </div>
              <p className="inbox-text">{template.bodyText}</p>
              <button type="button" className="btn btn-primary" onClick={() => onSend(template)}>
                Send This Template
              </button>
            </li>
          ))}
        </ul>
      )}
    </Modal>
  );
}

export function MiniAppPicker({ workspaceId, onSend, onClose }: { workspaceId: string; onSend: (app: MiniAppChoice) => void; onClose: () => void }) {
  const items = useList(() => fetchMiniApps(workspaceId), miniApps);
  return (
    <Modal title="Trigger Interactive Canvas" onClose={onClose} wide>
      {items === null ? (
        <Loading />
      ) : items.length === 0 ? (
        <div className="inbox-picker-empty">
          <p>No registered in-chat mini-apps found in this workspace.</p>
          <Link to="/miniapps">Register In-Chat Mini-App →</Link>
        </div>
      ) : (
        <ul className="inbox-picker-list">
          {items.map((app) => (
            <li key={app.id}>
              <div className="inbox-picker-head">
                <strong>{app.name}</strong>
                {app.isPinned ? <span className="inbox-tag">Pinned</span> : null}
              </div>
              <p className="inbox-text">{app.description || app.url}</p>
              <button type="button" className="btn btn-primary" onClick={() => onSend(app)}>
                Send to Customer
              </button>
            </li>
          ))}
        </ul>
      )}
    </Modal>
  );
}
