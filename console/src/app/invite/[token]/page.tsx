import { useEffect, useState, type FormEvent } from "react";
import { Link, useNavigate, useParams } from "react-router-dom";
import { AuthLayout } from "../../../components/auth-layout";
import { Alert, PasswordField, SubmitButton, TextField } from "../../../components/ui/fields";
import { Icon } from "../../../components/ui/icons";
import { callJson, errorOf } from "../../../lib/api";
import { useAuth, type UserProfile } from "../../../lib/auth-context";
import { isRecord, textOf } from "../../../lib/storage";
import { usePageTitle } from "../../../lib/use-page-title";

interface Invitation {
  workspaceName: string;
  email: string;
  role: string;
  name: string;
  /** The invited address already has an account: its own password is asked for. */
  accountExists: boolean;
}

type InviteState = { status: "loading" } | { status: "valid"; invite: Invitation } | { status: "invalid"; error: string };

export function roleTitle(role: string): "Admin" | "Agent" {
  return role === "ADMIN" ? "Admin" : "Agent";
}

export default function InvitePage() {
  usePageTitle("Workspace Invitation");
  const { token = "" } = useParams();
  const { updateUser } = useAuth();
  const navigate = useNavigate();
  const [state, setState] = useState<InviteState>({ status: "loading" });
  const [name, setName] = useState("");
  const [password, setPassword] = useState("");
  const [confirm, setConfirm] = useState("");
  const [code, setCode] = useState("");
  const [codeAsked, setCodeAsked] = useState(false);
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    let live = true;
    (async () => {
      try {
        const { data } = await callJson(`/api/team/invite?token=${encodeURIComponent(token)}`);
        if (!live) return;
        if (data.success && isRecord(data.invite)) {
          const invite: Invitation = {
            workspaceName: textOf(data.invite.workspaceName) || "Team Workspace",
            email: textOf(data.invite.email),
            role: textOf(data.invite.role) || "AGENT",
            name: textOf(data.invite.name),
            accountExists: data.invite.accountExists === true,
          };
          setState({ status: "valid", invite });
          setName((current) => current || invite.name);
        } else {
          setState({ status: "invalid", error: errorOf(data) || "This invitation link is invalid or has expired." });
        }
      } catch {
        if (live) setState({ status: "invalid", error: "Unable to verify invitation link." });
      }
    })();
    return () => {
      live = false;
    };
  }, [token]);

  async function submit(event: FormEvent) {
    event.preventDefault();
    setError("");
    if (!name.trim()) {
      setError("Please enter your full display name.");
      return;
    }
    if (password.length < 6) {
      setError("Password must be at least 6 characters.");
      return;
    }
    if (password !== confirm) {
      setError("Passwords do not match.");
      return;
    }
    setBusy(true);
    try {
      const body: Record<string, string> = { token, name: name.trim(), password };
      const secondFactor = code.replace(/\s+/g, "");
      if (codeAsked && secondFactor) body.twoFactorCode = secondFactor;
      const { data } = await callJson("/api/team/accept-invite", "POST", body);
      if (data.success && isRecord(data.user)) {
        updateUser(data.user as Partial<UserProfile>);
        navigate("/inbox");
        return;
      }
      // An existing account with two-factor on also needs its code (or a recovery code).
      if (data.requires2FA === true) setCodeAsked(true);
      setError(errorOf(data) || "Failed to activate team membership. Please try again.");
    } catch {
      setError("Network error while connecting to workspace server.");
    }
    setBusy(false);
  }

  if (state.status === "invalid") {
    return (
      <AuthLayout>
        <div className="auth-heading">
          <span className="auth-icon danger" aria-hidden="true">
            <Icon name="alert" />
          </span>
          <span className="auth-eyebrow">Workspace Invitation</span>
          <h1>Invitation unavailable</h1>
          <p>
            This invitation link may have expired or is not recognized. Please ask your workspace administrator to generate a fresh
            invitation.
          </p>
        </div>
        <Alert>{state.error}</Alert>
        <Link to="/login" className="btn btn-primary btn-block btn-lg">
          Return to Sign In
        </Link>
      </AuthLayout>
    );
  }

  const invite = state.status === "valid" ? state.invite : null;
  return (
    <AuthLayout wide>
      <div className="auth-heading">
        <span className="auth-eyebrow">Workspace Invitation</span>
        <h1>{invite ? `Join ${invite.workspaceName}` : "Checking your invitation..."}</h1>
        {invite ? <p>Workspace Admin has invited you to join the team as {roleTitle(invite.role)}</p> : null}
      </div>
      {invite ? (
        <dl className="detail-list">
          <dt>Workspace:</dt>
          <dd>{invite.workspaceName}</dd>
          <dt>Invited Email:</dt>
          <dd>{invite.email}</dd>
          <dt>Assigned Privilege:</dt>
          <dd>{invite.role}</dd>
        </dl>
      ) : null}
      <form className="form" onSubmit={submit} noValidate>
        {error ? <Alert>{error}</Alert> : null}
        <TextField label="Your Full Name" name="name" autoComplete="name" required value={name} onChange={(e) => setName(e.target.value)} />
        <PasswordField
          label="Create a Password"
          name="new-password"
          autoComplete="new-password"
          placeholder="At least 6 characters"
          required
          value={password}
          onChange={(e) => setPassword(e.target.value)}
          hint={invite?.accountExists ? "You already have a Vornic account with this email: enter its password in both fields." : undefined}
        />
        <PasswordField
          label="Confirm Password"
          name="confirm-password"
          autoComplete="new-password"
          placeholder="Re-type your password"
          required
          value={confirm}
          onChange={(e) => setConfirm(e.target.value)}
        />
        {codeAsked ? (
          <TextField
            label="Two-Factor Authentication Code"
            name="one-time-code"
            autoComplete="one-time-code"
            hint="The 6-digit code from your authenticator app, or one of your backup recovery codes."
            placeholder="123456"
            spellCheck={false}
            className="input-mono"
            autoFocus
            value={code}
            onChange={(e) => setCode(e.target.value.toUpperCase().slice(0, 32))}
          />
        ) : null}
        <SubmitButton
          busy={busy}
          busyLabel="Activating Team Account..."
          label="Accept Invitation & Join Workspace"
          disabled={state.status === "loading"}
        />
      </form>
      <p className="auth-foot">
        Already have an account? <Link to="/login">Sign In</Link>
      </p>
    </AuthLayout>
  );
}
