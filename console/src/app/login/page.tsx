import { useEffect, useRef, useState, type FormEvent } from "react";
import { Link, useNavigate } from "react-router-dom";
import { AuthHeading, AuthLayout } from "../../components/auth-layout";
import { biometricAuthenticate } from "../../components/desktop-bridge/biometric";
import { isDesktopHost } from "../../components/desktop-bridge/host";
import { Alert, Checkbox, PasswordField, SubmitButton, TextField } from "../../components/ui/fields";
import { Icon } from "../../components/ui/icons";
import { callJson } from "../../lib/api";
import { useAuth } from "../../lib/auth-context";
import { friendlyErrorMessage } from "../../lib/friendly-error";
import { isRecord, localStore, STORAGE_KEYS, textOf } from "../../lib/storage";
import { biometricLabel } from "./biometric-label";
import { usePageTitle } from "../../lib/use-page-title";

const SIGN_IN_SCREEN_FALLBACK = "Unable to sign in. Please verify your email and password, or contact support.";

interface RememberedAccount {
  email: string;
  id: string;
  name: string;
  workspaceName: string;
}

function readRememberedAccount(): RememberedAccount | null {
  const stored = localStore.readJson(STORAGE_KEYS.biometricDeviceUser);
  if (!isRecord(stored) || !(textOf(stored.email) || textOf(stored.id))) return null;
  return { email: textOf(stored.email), id: textOf(stored.id), name: textOf(stored.name), workspaceName: textOf(stored.workspaceName) };
}

/** A stored account record (remembered device user or cached profile) that names somebody. */
function accountTextWithIdentity(text: string | null): string | null {
  if (text === null) return null;
  try {
    const parsed: unknown = JSON.parse(text);
    return isRecord(parsed) && (textOf(parsed.id) || textOf(parsed.email)) ? text : null;
  } catch {
    return null;
  }
}

export default function LoginPage() {
  const { isLoaded, user, login } = useAuth();
  const navigate = useNavigate();
  const [desktop, setDesktop] = useState(() => isDesktopHost());
  const [remembered, setRemembered] = useState<RememberedAccount | null>(null);
  const [passwordFormWanted, setPasswordFormWanted] = useState(false);
  const label = biometricLabel(typeof navigator === "undefined" ? "" : navigator.userAgent);

  const [step, setStep] = useState<"password" | "two-factor">("password");
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [code, setCode] = useState("");
  const [useBackupCode, setUseBackupCode] = useState(false);
  const [rememberDevice, setRememberDevice] = useState(true);
  const [enableBiometric, setEnableBiometric] = useState(true);
  const [error, setError] = useState("");
  const [notice, setNotice] = useState("");
  const [busy, setBusy] = useState(false);
  const [unlocking, setUnlocking] = useState(false);
  const submitting = useRef(false);
  const codeInput = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (isLoaded && user.id && !submitting.current) navigate("/inbox", { replace: true });
  }, [isLoaded, user.id, navigate]);

  // The host sets its page flags only after the page has loaded: look again shortly after mount.
  useEffect(() => {
    const check = () => {
      const inHost = isDesktopHost();
      setDesktop(inHost);
      setRemembered(inHost ? readRememberedAccount() : null);
    };
    check();
    const timer = window.setTimeout(check, 150);
    return () => window.clearTimeout(timer);
  }, []);

  useEffect(() => {
    if (step === "two-factor") codeInput.current?.focus();
  }, [step, useBackupCode]);

  const showBiometricCard = desktop && remembered !== null && !passwordFormWanted;

  function openPasswordForm(prefill?: string) {
    setPasswordFormWanted(true);
    if (prefill && !email) setEmail(prefill);
  }

  async function unlock() {
    setError("");
    setUnlocking(true);
    try {
      await biometricAuthenticate(`Unlock Vornic with ${label}`);
    } catch (failure) {
      setUnlocking(false);
      const message = failure instanceof Error ? failure.message : String(failure);
      if (!message.includes("cancel") && !message.includes("Cancel")) setError(`Unable to authenticate with ${label}.`);
      return;
    }
    const accountText =
      accountTextWithIdentity(localStore.readText(STORAGE_KEYS.biometricDeviceUser)) ??
      accountTextWithIdentity(localStore.readText(STORAGE_KEYS.userProfile));
    // The prompt only unlocks a session the service still holds; it never replaces signing in.
    let live = false;
    if (accountText) {
      try {
        const account = JSON.parse(accountText) as Record<string, unknown>;
        const { response, data } = await callJson("/api/auth/me");
        const sessionUser = isRecord(data.user) ? data.user : null;
        live =
          response.ok &&
          data.authenticated === true &&
          sessionUser !== null &&
          ((textOf(account.id) !== "" && textOf(sessionUser.id) === textOf(account.id)) ||
            (textOf(account.email) !== "" && textOf(sessionUser.email).toLowerCase() === textOf(account.email).trim().toLowerCase()));
      } catch {
        live = false;
      }
    }
    if (accountText && live) {
      localStore.writeText(STORAGE_KEYS.userProfile, accountText);
      window.location.replace("/inbox");
      return;
    }
    setUnlocking(false);
    openPasswordForm(remembered?.email);
    if (accountText) setNotice("Your saved session has ended. Please sign in with your email and password.");
  }

  async function submit(event: FormEvent) {
    event.preventDefault();
    setError("");
    setNotice("");
    if (!email.trim() || !password.trim()) {
      setError("Please enter your email and password.");
      return;
    }
    if (step === "two-factor" && !code.trim()) {
      setError(
        useBackupCode
          ? "Please enter your emergency backup recovery code."
          : "Please enter the 6-digit verification code from your authenticator app.",
      );
      return;
    }
    setBusy(true);
    submitting.current = true;
    try {
      const result = await login(email, password, step === "two-factor" ? code : undefined);
      if (result.requires2FA) {
        submitting.current = false;
        setStep("two-factor");
        setCode("");
        setBusy(false);
        return;
      }
      if (rememberDevice || (desktop && enableBiometric)) {
        localStore.writeJson(STORAGE_KEYS.biometricDeviceUser, {
          email,
          id: result.user?.id ?? "",
          name: result.user?.name ?? "",
          workspaceName: result.user?.workspaceName ?? "",
        });
      }
      navigate("/dashboard");
    } catch (failure) {
      submitting.current = false;
      setBusy(false);
      setError(friendlyErrorMessage(failure, SIGN_IN_SCREEN_FALLBACK));
    }
  }

  usePageTitle(step === "two-factor" ? "Two-Factor Verification" : "Sign In");
  const forgotHref = email.trim() ? `/forgot-password?email=${encodeURIComponent(email.trim())}` : "/forgot-password";

  if (showBiometricCard && remembered) {
    const who = remembered.name || remembered.email;
    return (
      <AuthLayout>
        <div className="biometric-card">
          <div className="biometric-avatar" aria-hidden="true">
            {(who.trim()[0] ?? "V").toUpperCase()}
          </div>
          <div className="auth-heading">
            <h1>Welcome back, {who}</h1>
            {remembered.workspaceName ? <p>{remembered.workspaceName} Workspace</p> : null}
          </div>
          {error ? <Alert>{error}</Alert> : null}
          <button type="button" className="btn btn-primary btn-block btn-lg" onClick={unlock} disabled={unlocking} aria-busy={unlocking}>
            {unlocking ? <span className="spinner" aria-hidden="true" /> : <Icon name="fingerprint" />}
            {unlocking ? "Verifying..." : `Unlock with ${label}`}
          </button>
          <button type="button" className="btn-link" onClick={() => openPasswordForm(remembered.email)}>
            Sign in with email and password instead
          </button>
        </div>
      </AuthLayout>
    );
  }

  if (step === "two-factor") {
    return (
      <AuthLayout>
        <AuthHeading icon="shield" title="Two-Factor Verification">
          Two-Factor Authentication is enabled on this account ({email}).
        </AuthHeading>
        <form className="form" onSubmit={submit} noValidate>
          {error ? <Alert>{error}</Alert> : null}
          {useBackupCode ? (
            <TextField
              key="backup"
              label="Backup Recovery Code"
              hint="Enter one of your 8-character backup recovery codes to verify identity."
              value={code}
              onChange={(e) => setCode(e.target.value.toUpperCase().slice(0, 16))}
              maxLength={16}
              placeholder="ABCD-EFGH"
              autoComplete="one-time-code"
              autoCapitalize="characters"
              spellCheck={false}
              className="input-mono"
              inputRef={codeInput}
            />
          ) : (
            <TextField
              key="totp"
              label="6-Digit Authenticator Code (TOTP)"
              hint="Enter the 6-digit security code generated by your authenticator app."
              value={code}
              onChange={(e) => setCode(e.target.value.replace(/\D/g, "").slice(0, 6))}
              inputMode="numeric"
              pattern="[0-9]*"
              placeholder="123456"
              autoComplete="one-time-code"
              className="input-mono"
              inputRef={codeInput}
            />
          )}
          <SubmitButton busy={busy} busyLabel="Verifying Security Code..." label="Verify & Sign In" />
          <div className="auth-options" style={{ alignItems: "center" }}>
            <button
              type="button"
              className="btn-link"
              onClick={() => {
                setUseBackupCode((b) => !b);
                setCode("");
                setError("");
              }}
            >
              {useBackupCode ? "Use Authenticator App instead" : "Use backup recovery code"}
            </button>
            <button
              type="button"
              className="btn btn-ghost"
              onClick={() => {
                setStep("password");
                setCode("");
                setError("");
                setUseBackupCode(false);
              }}
            >
              Back
            </button>
          </div>
        </form>
      </AuthLayout>
    );
  }

  return (
    <AuthLayout>
      <div className="auth-heading">
        <h1>Sign in to Vornic</h1>
        <p>Enter your credentials to access your Arattai workspace</p>
      </div>
      <form className="form" onSubmit={submit} noValidate>
        {notice ? <Alert kind="info">{notice}</Alert> : null}
        {error ? <Alert>{error}</Alert> : null}
        <TextField
          label="Work Email"
          type="email"
          name="email"
          autoComplete="username"
          autoFocus
          required
          value={email}
          onChange={(e) => setEmail(e.target.value)}
          placeholder="you@company.com"
        />
        <PasswordField
          label="Password"
          name="password"
          autoComplete="current-password"
          required
          value={password}
          onChange={(e) => setPassword(e.target.value)}
          labelAside={
            <Link to={forgotHref} className="field-hint">
              Forgot password?
            </Link>
          }
        />
        <div className="auth-options">
          <Checkbox label="Remember this device" checked={rememberDevice} onChange={setRememberDevice} />
          {desktop ? <Checkbox label={`Enable ${label} for instant unlock`} checked={enableBiometric} onChange={setEnableBiometric} /> : null}
        </div>
        <SubmitButton busy={busy} busyLabel="Authenticating..." label="Sign In to Workspace" />
      </form>
      <p className="auth-foot">
        New to Vornic? <Link to="/register">Register your company</Link>
      </p>
    </AuthLayout>
  );
}
