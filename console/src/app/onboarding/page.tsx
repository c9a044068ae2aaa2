import { useEffect } from "react";
import { Link, useNavigate } from "react-router-dom";
import { LoadingScreen } from "../../components/loading-screen";
import { Icon } from "../../components/ui/icons";
import { Logo } from "../../components/ui/logo";
import { signOutAndLeave } from "../../components/workspace-shell/sign-out";
import { useAuth } from "../../lib/auth-context";
import { usePageTitle } from "../../lib/use-page-title";

export default function OnboardingPage() {
  usePageTitle("Workspace Setup");
  const { isLoaded, isArattaiConnected, user, logout } = useAuth();
  const navigate = useNavigate();

  useEffect(() => {
    if (isLoaded && isArattaiConnected) navigate("/inbox", { replace: true });
  }, [isLoaded, isArattaiConnected, navigate]);

  if (!isLoaded) return <LoadingScreen message="Loading your workspace..." />;

  return (
    <div className="frame">
      <header className="frame-header">
        <Logo to="/inbox" title="Vornic — Team Inbox" />
        <nav aria-label="Account">
          {user.email ? <span className="muted">{user.email}</span> : null}
          <button type="button" className="btn btn-ghost" onClick={() => void signOutAndLeave(logout)}>
            <Icon name="logout" />
            Sign Out
          </button>
        </nav>
      </header>
      <main className="frame-body">
        <header className="screen-header">
          <span className="auth-eyebrow">{user.workspaceName ? `${user.workspaceName} Workspace` : "Workspace setup"}</span>
          <h1>Set up your workspace</h1>
          <p>Record your company profile and connect your Arattai Business number.</p>
        </header>
        <section className="empty-state">
          <span className="empty-state-icon" aria-hidden="true">
            <Icon name="plug" size={24} />
          </span>
          <h2>Workspace setup is not available yet</h2>
          <p>
            The setup wizard that records your company details and connects your Arattai account is not part of this version of the
            Vornic console yet. Your account and workspace are ready; you can continue to the console.
          </p>
          <Link to="/inbox" className="btn btn-primary">
            Continue to Shared Inbox
          </Link>
        </section>
      </main>
    </div>
  );
}
