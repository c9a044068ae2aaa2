import { useEffect, useId, useRef, useState } from "react";
import { Link } from "react-router-dom";
import { useAuth, type OrganizationEntry } from "../../lib/auth-context";
import { Icon } from "../ui/icons";

/** The switcher's rows: the user's workspaces, or one row for the active workspace when the list is empty. */
export function switcherRows(user: ReturnType<typeof useAuth>["user"], isArattaiConnected: boolean): OrganizationEntry[] {
  if (user.organizations.length > 0) return user.organizations;
  return [{ id: user.activeOrgId || "org_primary", name: user.workspaceName, role: user.role, isArattaiConnected }];
}

export function isActiveRow(row: OrganizationEntry, rows: OrganizationEntry[], activeOrgId: string, workspaceName: string): boolean {
  if (activeOrgId && rows.some((r) => r.id === activeOrgId)) return row.id === activeOrgId;
  return row.name === workspaceName;
}

export function WorkspaceCard() {
  const { user, isArattaiConnected, switchOrganization } = useAuth();
  const [open, setOpen] = useState(false);
  const listId = useId();
  const root = useRef<HTMLDivElement>(null);
  const rows = switcherRows(user, isArattaiConnected);

  useEffect(() => {
    if (!open) return;
    const onPointer = (event: PointerEvent) => {
      if (root.current && !root.current.contains(event.target as Node)) setOpen(false);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        setOpen(false);
        root.current?.querySelector<HTMLButtonElement>(".workspace-card-toggle")?.focus();
      }
    };
    document.addEventListener("pointerdown", onPointer);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("pointerdown", onPointer);
      document.removeEventListener("keydown", onKey);
    };
  }, [open]);

  return (
    <div className="workspace-card" ref={root}>
      <button
        type="button"
        className="workspace-card-toggle"
        aria-expanded={open}
        aria-controls={listId}
        onClick={() => setOpen((o) => !o)}
      >
        <span className="workspace-avatar" aria-hidden="true">
          {(user.workspaceName.trim()[0] ?? "W").toUpperCase()}
        </span>
        <span className="workspace-card-text">
          <span className="workspace-name">{user.workspaceName || "Workspace"}</span>
          <span className="workspace-role">{user.role}</span>
        </span>
        <Icon name="chevron" size={16} />
      </button>
      <div className="workspace-connection">
        {isArattaiConnected ? (
          <span className="tag tag-success">Arattai Connected</span>
        ) : (
          <Link to="/onboarding" className="tag tag-warning tag-link">
            Connect Arattai
          </Link>
        )}
      </div>
      {open ? (
        <div className="switcher" id={listId}>
          <div className="switcher-heading">Switch Organization</div>
          <ul className="switcher-list">
            {rows.map((row) => {
              const active = isActiveRow(row, rows, user.activeOrgId, user.workspaceName);
              return (
                <li key={row.id}>
                  <button
                    type="button"
                    className={`switcher-row${active ? " active" : ""}`}
                    aria-current={active ? "true" : undefined}
                    onClick={() => {
                      setOpen(false);
                      void switchOrganization(row.id);
                    }}
                  >
                    <span className="switcher-row-text">
                      <span className="switcher-row-name">{row.name}</span>
                      <span className="switcher-row-meta">
                        {String(row.role).toLowerCase()} • {row.isArattaiConnected ? "Arattai Active" : "Arattai Pending"}
                      </span>
                    </span>
                    {active ? (
                      <span className="switcher-check" aria-label="Active workspace">
                        <Icon name="check" size={16} />
                      </span>
                    ) : null}
                  </button>
                </li>
              );
            })}
          </ul>
          <Link to="/settings/profile" className="switcher-footer" onClick={() => setOpen(false)}>
            Manage / Add Workspace →
          </Link>
        </div>
      ) : null}
    </div>
  );
}
