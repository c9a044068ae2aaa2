// The public start page. Inside the desktop host it is never shown: it sends the user on
// to the console once the account context is known.

import { useEffect } from "react";
import { Link, useNavigate } from "react-router-dom";
import { isDesktopHost } from "../components/desktop-bridge/host";
import { PublicFrame } from "../components/unavailable";
import { useAuth } from "../lib/auth-context";

export default function HomePage() {
  const { isLoaded, user } = useAuth();
  const navigate = useNavigate();

  useEffect(() => {
    if (isLoaded && isDesktopHost(window, "root")) navigate(user.id ? "/inbox" : "/login", { replace: true });
  }, [isLoaded, user.id, navigate]);

  return (
    <PublicFrame>
      <section className="hero">
        <span className="auth-eyebrow">Vornic for Arattai Business</span>
        <h1>Customer messaging your whole team can answer.</h1>
        <p>
          Connect your Arattai Business number and every customer message lands in one shared inbox, with contacts, templates,
          broadcasts and automations around it.
        </p>
        <div className="hero-actions">
          {isLoaded && user.id ? (
            <Link to="/inbox" className="btn btn-primary btn-lg">
              Open Team Inbox
            </Link>
          ) : (
            <>
              <Link to="/register" className="btn btn-primary btn-lg">
                Register Your Company
              </Link>
              <Link to="/login" className="btn btn-secondary btn-lg">
                Sign In
              </Link>
            </>
          )}
        </div>
      </section>
    </PublicFrame>
  );
}
