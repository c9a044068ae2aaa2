// Screens that this version of the console does not offer yet say so plainly.

import { Link } from "react-router-dom";
import { useAuth } from "../lib/auth-context";
import { isDesktopHost } from "./desktop-bridge/host";
import { Icon, type IconName } from "./ui/icons";
import { Logo } from "./ui/logo";
import { usePageTitle } from "../lib/use-page-title";

export function UnavailableScreen({ title, purpose, icon }: { title: string; purpose: string; icon: IconName }) {
  usePageTitle(title);
  return (
    <>
      <header className="screen-header">
        <h1>{title}</h1>
        <p>{purpose}</p>
      </header>
      <section className="empty-state" aria-labelledby="unavailable-heading">
        <span className="empty-state-icon" aria-hidden="true">
          <Icon name={icon} size={24} />
        </span>
        <h2 id="unavailable-heading">{title} is not available yet</h2>
        <p>This screen is not part of this version of the Vornic console yet. Nothing is shown or saved here until it is.</p>
      </section>
    </>
  );
}

/** A page outside the workspace shell: a header with the logo, and the page's content. */
export function PublicFrame({ children }: { children: React.ReactNode }) {
  const { isLoaded, user } = useAuth();
  return (
    <div className="frame">
      <header className="frame-header">
        <Logo to={isDesktopHost() ? "/login" : "/"} />
        <nav aria-label="Account">
          {isLoaded && user.id ? (
            <Link to="/inbox" className="btn btn-primary">
              Open Team Inbox
            </Link>
          ) : (
            <>
              <Link to="/login" className="btn btn-ghost">
                Sign In
              </Link>
              <Link to="/register" className="btn btn-primary">
                Register Your Company
              </Link>
            </>
          )}
        </nav>
      </header>
      <main className="frame-body">{children}</main>
    </div>
  );
}

export function PublicUnavailable({ title, purpose }: { title: string; purpose: string }) {
  usePageTitle(title);
  return (
    <PublicFrame>
      <header className="screen-header">
        <h1>{title}</h1>
        <p>{purpose}</p>
      </header>
      <section className="empty-state">
        <span className="empty-state-icon" aria-hidden="true">
          <Icon name="book" size={24} />
        </span>
        <h2>{title} is not available yet</h2>
        <p>This page is not part of this version of Vornic yet.</p>
      </section>
    </PublicFrame>
  );
}
