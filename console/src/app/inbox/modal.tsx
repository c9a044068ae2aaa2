// The inbox's dialogs share one frame: a titled panel over the screen that Escape, the close
// button or a press on the backdrop closes.

import { useEffect, useId, useRef, type ReactNode } from "react";
import { InboxIcon } from "./inbox-icons";

export function Modal({
  title,
  onClose,
  children,
  footer,
  wide = false,
}: {
  title: string;
  onClose: () => void;
  children: ReactNode;
  footer?: ReactNode;
  wide?: boolean;
}) {
  const headingId = useId();
  const panel = useRef<HTMLDivElement>(null);
  const closer = useRef(onClose);
  closer.current = onClose;

  useEffect(() => {
    const previous = document.activeElement as HTMLElement | null;
    const first = panel.current?.querySelector<HTMLElement>("input, textarea, select, button:not([data-close])");
    first?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        event.stopPropagation();
        closer.current();
      }
    };
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("keydown", onKey);
      previous?.focus?.();
    };
  }, []);

  return (
    <div
      className="inbox-modal-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div className={`inbox-modal${wide ? " wide" : ""}`} role="dialog" aria-modal="true" aria-labelledby={headingId} ref={panel}>
        <header className="inbox-modal-header">
          <h2 id={headingId}>{title}</h2>
          <button type="button" className="icon-button" aria-label="Close" title="Close" data-close onClick={onClose}>
            <InboxIcon name="close" />
          </button>
        </header>
        <div className="inbox-modal-body">{children}</div>
        {footer ? <footer className="inbox-modal-footer">{footer}</footer> : null}
      </div>
    </div>
  );
}
