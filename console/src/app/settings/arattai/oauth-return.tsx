// Arattai sends the browser back here with `code` (or, through the service's callback route,
// `arattai_code`) and the signed `state`: the code is exchanged once per page load.

import { useEffect, useRef, useState } from "react";
import { Link, useNavigate, useSearchParams } from "react-router-dom";
import { Alert } from "../../../components/ui/fields";
import { activeWorkspaceId, useAuth } from "../../../lib/auth-context";
import { exchangeArattaiCode } from "../../../lib/arattai-oauth";
import { friendlyErrorMessage } from "../../../lib/friendly-error";

const EXCHANGED_CODES = new Set<string>();

export function returnedCode(params: URLSearchParams): string {
  return params.get("code") || params.get("arattai_code") || "";
}

export function ArattaiOAuthReturn() {
  const { isLoaded, user } = useAuth();
  const [params] = useSearchParams();
  const navigate = useNavigate();
  const [state, setState] = useState<{ kind: "working" | "done" | "failed"; text: string }>({
    kind: "working",
    text: "Exchanging authorization code with Arattai for active OAuth tokens...",
  });
  const workspaceId = activeWorkspaceId(user);
  const started = useRef(false);

  useEffect(() => {
    const code = returnedCode(params);
    const refused = params.get("arattai_error") || params.get("error");
    if (!isLoaded || started.current) return;
    started.current = true;
    if (!code) {
      setState({ kind: "failed", text: refused ? `Arattai did not authorize the connection: ${refused}` : "Failed to exchange authorization code." });
      return;
    }
    if (EXCHANGED_CODES.has(code)) return;
    EXCHANGED_CODES.add(code);
    (async () => {
      try {
        const outcome = await exchangeArattaiCode({ code, state: params.get("state") ?? "", workspaceId });
        if (!outcome.ok) {
          setState({ kind: "failed", text: friendlyErrorMessage(outcome.error, "Failed to exchange authorization code.") });
          return;
        }
        setState({ kind: "done", text: "Arattai OAuth 2.0 authorized successfully! Access token & refresh token are active." });
        if (outcome.returnTo) {
          // A full load, so that the account context reads the new connection from the service.
          window.location.replace(outcome.returnTo);
        } else {
          navigate("/settings/arattai", { replace: true });
        }
      } catch (error) {
        setState({ kind: "failed", text: error instanceof Error && error.message ? error.message : "Network error during OAuth token exchange." });
      }
    })();
  }, [isLoaded, params, workspaceId, navigate]);

  return (
    <>
      <header className="screen-header">
        <h1>Arattai Connection</h1>
        <p>Completing the OAuth 2.0 authorization of your Arattai Business account.</p>
      </header>
      {state.kind === "working" ? (
        <Alert kind="info">
          <span className="spinner" aria-hidden="true" /> {state.text}
        </Alert>
      ) : state.kind === "done" ? (
        <Alert kind="success">{state.text}</Alert>
      ) : (
        <>
          <Alert>{state.text}</Alert>
          <p>
            <Link to="/onboarding">Return to workspace setup</Link>
          </p>
        </>
      )}
    </>
  );
}
