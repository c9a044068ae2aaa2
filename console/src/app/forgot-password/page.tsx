import { useEffect, useState, type FormEvent } from "react";
import { Link, useSearchParams } from "react-router-dom";
import { AuthHeading, AuthLayout } from "../../components/auth-layout";
import { Alert, SubmitButton, TextField } from "../../components/ui/fields";
import { callJson, errorOf } from "../../lib/api";
import { friendlyErrorMessage } from "../../lib/friendly-error";
import { isPlausibleEmail } from "./email-check";
import { usePageTitle } from "../../lib/use-page-title";

const RESEND_SECONDS = 60;

type Outcome = { ok: true } | { ok: false; error: string };

async function requestResetLink(email: string, fallback: string, networkFallback: string): Promise<Outcome> {
  try {
    const { response, data } = await callJson("/api/auth/forgot-password", "POST", { email });
    if (response.ok && data.success) return { ok: true };
    return { ok: false, error: friendlyErrorMessage(errorOf(data), fallback) };
  } catch (failure) {
    return { ok: false, error: friendlyErrorMessage(failure, networkFallback) };
  }
}

export default function ForgotPasswordPage() {
  usePageTitle("Forgot Password");
  const [params] = useSearchParams();
  const [email, setEmail] = useState(() => params.get("email") ?? "");
  const [sentTo, setSentTo] = useState("");
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const [resending, setResending] = useState(false);
  const [secondsLeft, setSecondsLeft] = useState(0);

  useEffect(() => {
    if (secondsLeft <= 0) return;
    const timer = window.setTimeout(() => setSecondsLeft((s) => s - 1), 1000);
    return () => window.clearTimeout(timer);
  }, [secondsLeft]);

  async function submit(event: FormEvent) {
    event.preventDefault();
    setError("");
    const trimmed = email.trim();
    if (!trimmed) {
      setError("Please enter your work email address.");
      return;
    }
    if (!isPlausibleEmail(trimmed)) {
      setError("Please enter a valid work email address (e.g. you@company.com).");
      return;
    }
    setBusy(true);
    const outcome = await requestResetLink(
      trimmed,
      "Unable to send password reset link. Please check your email or contact support.",
      "Network error while requesting password reset. Please try again.",
    );
    setBusy(false);
    if (!outcome.ok) {
      setError(outcome.error);
      return;
    }
    setSentTo(trimmed);
    setSecondsLeft(RESEND_SECONDS);
  }

  async function resend() {
    setError("");
    setResending(true);
    const outcome = await requestResetLink(
      sentTo,
      "Unable to resend reset link at this time.",
      "Network error while resending link. Please try again.",
    );
    setResending(false);
    if (!outcome.ok) {
      setError(outcome.error);
      return;
    }
    setSecondsLeft(RESEND_SECONDS);
  }

  if (sentTo) {
    return (
      <AuthLayout>
        <AuthHeading icon="mail" title="Check your email">
          We sent a password reset link to {sentTo}.
        </AuthHeading>
        <p className="muted">Did not receive the email? Check your spam folder or request a new one.</p>
        {error ? <Alert>{error}</Alert> : null}
        <button
          type="button"
          className="btn btn-secondary btn-block btn-lg"
          onClick={resend}
          disabled={secondsLeft > 0 || resending}
          aria-busy={resending}
        >
          {resending ? <span className="spinner" aria-hidden="true" /> : null}
          {secondsLeft > 0 ? `Resend email in ${secondsLeft}s` : "Resend reset link"}
        </button>
        <p className="auth-foot">
          <Link to="/login">Back to Sign In</Link>
        </p>
      </AuthLayout>
    );
  }

  return (
    <AuthLayout>
      <AuthHeading icon="lock" title="Forgot password?">
        Enter your work email to receive password reset instructions
      </AuthHeading>
      <form className="form" onSubmit={submit} noValidate>
        {error ? <Alert>{error}</Alert> : null}
        <TextField
          label="Work Email"
          type="email"
          name="email"
          autoComplete="email"
          required
          value={email}
          onChange={(e) => setEmail(e.target.value)}
          placeholder="you@company.com"
        />
        <SubmitButton busy={busy} busyLabel="Sending reset link..." label="Send Reset Link" />
      </form>
      <p className="auth-foot">
        <Link to="/login">Back to Sign In</Link>
      </p>
    </AuthLayout>
  );
}
