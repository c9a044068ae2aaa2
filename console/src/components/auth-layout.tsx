// The frame of the sign-in, registration, password and invitation screens.

import type { ReactNode } from "react";
import { isDesktopHost } from "./desktop-bridge/host";
import { Icon, type IconName } from "./ui/icons";
import { Logo } from "./ui/logo";

export function AuthLayout({ children, wide = false }: { children: ReactNode; wide?: boolean }) {
  const logoTarget = isDesktopHost() ? "/login" : "/";
  return (
    <div className="auth">
      <aside className="auth-panel">
        <Logo to={logoTarget} />
        <div className="auth-panel-copy">
          <h2>Every Arattai customer conversation, answered by your whole team.</h2>
          <p>One shared inbox for your Arattai Business number, with the CRM, outreach and automation around it.</p>
          <ul className="auth-points">
            <li>Reply inside the 48-hour customer service window, or with approved templates outside it</li>
            <li>Contacts with marketing consent, audience lists and broadcast campaigns</li>
            <li>Signed webhooks and a token-authenticated API for your own systems</li>
          </ul>
        </div>
        <div className="auth-panel-foot">Vornic for Arattai Business</div>
      </aside>
      <main className="auth-main">
        <div className="auth-main-top">
          <Logo to={logoTarget} />
        </div>
        <div className={`auth-card${wide ? " auth-card-wide" : ""}`}>{children}</div>
      </main>
    </div>
  );
}

/** The icon, title and line under it that open an account screen. */
export function AuthHeading({ icon, title, children }: { icon: IconName; title: string; children: ReactNode }) {
  return (
    <div className="auth-heading">
      <span className="auth-icon" aria-hidden="true">
        <Icon name={icon} />
      </span>
      <h1>{title}</h1>
      <p>{children}</p>
    </div>
  );
}
