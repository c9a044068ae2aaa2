import { useState, type FormEvent } from "react";
import { Link, useSearchParams } from "react-router-dom";
import { AuthHeading, AuthLayout } from "../../components/auth-layout";
import { Alert, PasswordField, SubmitButton } from "../../components/ui/fields";
import { Icon } from "../../components/ui/icons";
import { callJson, errorOf } from "../../lib/api";
import { friendlyErrorMessage } from "../../lib/friendly-error";
import { passwordStrength } from "./strength";
import { usePageTitle } from "../../lib/use-page-title";

export default function ResetPasswordPage() {
  usePageTitle("Set New Password");
  const [params] = useSearchParams();
  const token = params.get("token") ?? "";
  const email = params.get("email") ?? "";
  const [password, setPassword] = useState("");
  const [confirm, setConfirm] = useState("");
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const [done, setDone] = useState(false);

  if (!token.trim()) {
    return (
      <AuthLayout>
        <div className="auth-heading">
          <span className="auth-icon danger" aria-hidden="true">
            <Icon name="alert" />
          </span>
          <h1>Invalid Reset Link</h1>
          <p>This password reset link is missing a valid security token or has already expired.</p>
        </div>
        <Link to="/forgot-password" className="btn btn-primary btn-block btn-lg">
          Request New Reset Link
        </Link>
      </AuthLayout>
    );
  }

  if (done) {
    return (
      <AuthLayout>
        <AuthHeading icon="check" title="Password updated">
          Your password has been reset successfully. You can now sign in with your new credentials.
        </AuthHeading>
        <Link to="/login" className="btn btn-primary btn-block btn-lg">
          Sign In to Workspace
        </Link>
      </AuthLayout>
    );
  }

  async function submit(event: FormEvent) {
    event.preventDefault();
    setError("");
    if (password.length < 8) {
      setError("Password must be at least 8 characters long.");
      return;
    }
    if (password !== confirm) {
      setError("Passwords do not match. Please verify both fields.");
      return;
    }
    setBusy(true);
    try {
      const { response, data } = await callJson("/api/auth/reset-password", "POST", { token: token.trim(), email: email.trim(), password });
      if (response.ok && data.success) {
        setDone(true);
        return;
      }
      setError(friendlyErrorMessage(errorOf(data), "Unable to reset password. The link may have expired."));
    } catch (failure) {
      setError(friendlyErrorMessage(failure, "Network error while resetting password. Please try again."));
    } finally {
      setBusy(false);
    }
  }

  const strength = password ? passwordStrength(password) : null;

  return (
    <AuthLayout>
      <AuthHeading icon="lock" title="Set new password">
        {email ? `Create a strong new password for ${email}` : "Create a strong new password for your workspace account"}
      </AuthHeading>
      <form className="form" onSubmit={submit} noValidate>
        {error ? <Alert>{error}</Alert> : null}
        <PasswordField
          label="New Password"
          name="new-password"
          autoComplete="new-password"
          required
          value={password}
          onChange={(e) => setPassword(e.target.value)}
          hint={
            strength ? (
              <span className="strength" data-level={strength.level}>
                <span className="strength-bar" aria-hidden="true">
                  <span />
                  <span />
                  <span />
                </span>
                <span className="strength-label">Strength: {strength.label}</span>
              </span>
            ) : undefined
          }
        />
        <PasswordField
          label="Confirm Password"
          name="confirm-password"
          autoComplete="new-password"
          required
          value={confirm}
          onChange={(e) => setConfirm(e.target.value)}
        />
        <SubmitButton busy={busy} busyLabel="Resetting password..." label="Reset Password" />
      </form>
      <p className="auth-foot">
        <Link to="/login">Back to Sign In</Link>
      </p>
    </AuthLayout>
  );
}
