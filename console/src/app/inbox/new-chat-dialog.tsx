// "Start New Customer Chat": a phone number and an optional name, or a contact of the book.

import { useEffect, useState } from "react";
import { textOf } from "../../lib/storage";
import { fetchContacts, startConversation } from "./inbox-api";
import { Modal } from "./modal";
import { contacts as contactsOf, conversationIdOf, type ContactChoice } from "./pickers";

export function NewChatDialog({
  workspaceId,
  onStarted,
  onClose,
}: {
  workspaceId: string;
  onStarted: (conversationId: string) => void;
  onClose: () => void;
}) {
  const [phone, setPhone] = useState("");
  const [name, setName] = useState("");
  const [book, setBook] = useState<ContactChoice[]>([]);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    fetchContacts(workspaceId)
      .then((answer) => live && setBook(contactsOf(answer)))
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [workspaceId]);

  const start = async (body: { contactId?: string; phoneNumber?: string; customerName?: string }) => {
    if (busy) return;
    setBusy(true);
    setError(null);
    try {
      const answer = await startConversation({ workspaceId, ...body });
      const id = conversationIdOf(answer);
      if (id) {
        setPhone("");
        setName("");
        onStarted(id);
        return;
      }
      setError(textOf(answer.data.error) || "Unable to start the conversation. Please try again.");
    } catch {
      setError("Unable to reach the service. Please try again.");
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal title="Start New Customer Chat" onClose={onClose}>
      <form
        className="form"
        onSubmit={(event) => {
          event.preventDefault();
          const phoneNumber = phone.trim();
          if (!phoneNumber) {
            setError("Enter the customer's phone number.");
            return;
          }
          void start({ phoneNumber, ...(name.trim() ? { customerName: name.trim() } : {}) });
        }}
      >
        <div className="field">
          <label htmlFor="chat-phone">Customer Phone Number</label>
          <input id="chat-phone" className="input" type="tel" required value={phone} onChange={(e) => setPhone(e.target.value)} placeholder="+91 98765 43210" />
        </div>
        <div className="field">
          <label htmlFor="chat-name">Customer Name (optional)</label>
          <input id="chat-name" className="input" value={name} onChange={(e) => setName(e.target.value)} placeholder="Customer name" />
        </div>
        {error ? (
          <div className="alert alert-error" role="alert">
            {error}
          </div>
        ) : null}
        <button type="submit" className="btn btn-primary" disabled={busy}>
          {busy ? "Starting..." : "Start Conversation"}
        </button>
      </form>
      <section className="inbox-contact-book">
        <h3>{`Or Select Existing CRM Contact (${book.length})`}</h3>
        <ul>
          {book.slice(0, 10).map((contact) => (
            <li key={contact.id}>
              <span>
                <strong>{contact.name || contact.phoneNumber}</strong>
                <small>{contact.phoneNumber}</small>
              </span>
              <button type="button" className="btn btn-secondary" disabled={busy} onClick={() => void start({ contactId: contact.id, phoneNumber: contact.phoneNumber, customerName: contact.name })}>
                Chat →
              </button>
            </li>
          ))}
        </ul>
      </section>
    </Modal>
  );
}
