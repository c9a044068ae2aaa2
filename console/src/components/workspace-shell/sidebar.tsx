import { useEffect, useRef, useState } from "react";
import { Link, useLocation } from "react-router-dom";
import { isTenantAdmin, useAuth } from "../../lib/auth-context";
import { safeUrl } from "../../lib/safe-url";
import { SESSION_KEYS, sessionStore } from "../../lib/storage";
import type { ThemeSetting } from "../../lib/theme";
import { useTheme } from "../theme/theme-provider";
import { Icon, type IconName } from "../ui/icons";
import { Logo } from "../ui/logo";
import { isNavItemActive, NAV_GROUPS, type NavItem } from "./navigation";
import { signOutAndLeave } from "./sign-out";
import { WorkspaceCard } from "./workspace-switcher";

export function Sidebar() {
  const { user, logout } = useAuth();
  const { pathname } = useLocation();
  const admin = isTenantAdmin(user);
  const scroller = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const saved = Number(sessionStore.readText(SESSION_KEYS.sidebarScroll));
    if (scroller.current && Number.isFinite(saved) && saved > 0) scroller.current.scrollTop = saved;
  }, []);

  return (
    <nav className="sidebar" aria-label="Workspace navigation">
      <div className="sidebar-top">
        <Logo to="/inbox" title="Vornic — Team Inbox" />
      </div>
      <div
        className="sidebar-scroll"
        ref={scroller}
        data-keep-scroll
        onScroll={(e) => sessionStore.writeText(SESSION_KEYS.sidebarScroll, String(Math.round(e.currentTarget.scrollTop)))}
      >
        <WorkspaceCard />
        <NavLink item={{ label: "Dashboard", to: "/dashboard", icon: "dashboard" }} pathname={pathname} allowed />
        {NAV_GROUPS.map((group) => (
          <div className="nav-group" key={group.heading}>
            <div className="nav-heading">
              <span>{group.heading}</span>
              {group.heading === "Workspace Admin" && !admin ? <span className="tag tag-muted">Agent View</span> : null}
            </div>
            <ul>
              {group.items.map((item) => (
                <li key={item.to}>
                  <NavLink item={item} pathname={pathname} allowed={admin || !item.adminOnly} />
                </li>
              ))}
            </ul>
          </div>
        ))}
      </div>
      <div className="sidebar-bottom">
        <ThemeSwitcher />
        <div className="user-row">
          <Link to="/settings/profile" className="user-link" title="My Account & Role Profile">
            <Avatar name={user.name} url={user.avatarUrl} />
            <span className="user-text">
              <span className="user-name">{user.name || user.email}</span>
              <span className="user-meta">
                {String(user.role).toLowerCase()} • {user.email}
              </span>
            </span>
          </Link>
          <button type="button" className="icon-button" title="Sign Out" aria-label="Sign Out" onClick={() => void signOutAndLeave(logout)}>
            <Icon name="logout" />
          </button>
        </div>
      </div>
    </nav>
  );
}

function NavLink({ item, pathname, allowed }: { item: NavItem; pathname: string; allowed: boolean }) {
  if (!allowed) {
    return (
      <span className="nav-item disabled" aria-disabled="true" title="Requires Tenant Admin Role">
        <Icon name={item.icon} />
        <span className="nav-label">{item.label}</span>
        <span className="tag tag-muted">Admin</span>
        <span className="visually-hidden">(Requires Tenant Admin Role)</span>
      </span>
    );
  }
  if (item.external) {
    return (
      <a className="nav-item" href={item.to} target="_blank" rel="noopener noreferrer">
        <Icon name={item.icon} />
        <span className="nav-label">{item.label}</span>
        <Icon name="external" size={14} />
        <span className="visually-hidden">(opens in a new tab)</span>
      </a>
    );
  }
  const active = isNavItemActive(pathname, item.to);
  return (
    <Link className={`nav-item${active ? " active" : ""}`} to={item.to} aria-current={active ? "page" : undefined}>
      <Icon name={item.icon} />
      <span className="nav-label">{item.label}</span>
    </Link>
  );
}

function Avatar({ name, url }: { name: string; url: string }) {
  const src = safeUrl(url);
  const [failed, setFailed] = useState(false);
  if (src && !failed) return <img className="avatar" src={src} alt="" onError={() => setFailed(true)} />;
  return (
    <span className="avatar avatar-letter" aria-hidden="true">
      {(name.trim()[0] ?? "?").toUpperCase()}
    </span>
  );
}

const THEME_BUTTONS: { value: ThemeSetting; label: string; title: string; icon: IconName }[] = [
  { value: "light", label: "Light", title: "Light Mode", icon: "sun" },
  { value: "dark", label: "Dark", title: "Dark Mode", icon: "moon" },
  { value: "system", label: "Auto", title: "System Preference", icon: "monitor" },
];

function ThemeSwitcher() {
  const { theme, setTheme } = useTheme();
  return (
    <div className="theme-switcher" role="group" aria-label="Colour theme">
      {THEME_BUTTONS.map((b) => (
        <button key={b.value} type="button" title={b.title} aria-pressed={theme === b.value} onClick={() => setTheme(b.value)}>
          <Icon name={b.icon} size={15} />
          {b.label}
        </button>
      ))}
    </div>
  );
}
