import { useState, type FormEvent } from "react";
import { Link, useNavigate } from "react-router-dom";
import { AuthLayout } from "../../components/auth-layout";
import { Alert, Checkbox, PasswordField, SubmitButton, TextField } from "../../components/ui/fields";
import { useAuth } from "../../lib/auth-context";
import { friendlyErrorMessage } from "../../lib/friendly-error";
import { usePageTitle } from "../../lib/use-page-title";

const REGISTRATION_SCREEN_FALLBACK = "Unable to complete registration. Please check your credentials and try again.";

export default function RegisterPage() {
  usePageTitle("Register Your Company");
  const { register } = useAuth();
  const navigate = useNavigate();
  const [name, setName] = useState("");
  const [email, setEmail] = useState("");
  const [workspaceName, setWorkspaceName] = useState("");
  const [password, setPassword] = useState("");
  const [agreed, setAgreed] = useState(true);
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);

  async function submit(event: FormEvent) {
    event.preventDefault();
    setError("");
    if (![name, email, workspaceName, password].every((value) => value.trim())) {
      setError("Please fill out all required fields.");
      return;
    }
    if (!agreed) {
      setError("Please accept the terms of service to continue.");
      return;
    }
    setBusy(true);
    try {
      await register(name, email, password, workspaceName);
      navigate("/onboarding");
    } catch (failure) {
      setBusy(false);
      setError(friendlyErrorMessage(failure, REGISTRATION_SCREEN_FALLBACK));
    }
  }

  return (
    <AuthLayout>
      <div className="auth-heading">
        <span className="auth-eyebrow">Create your workspace</span>
        <h1>Register Your Company</h1>
        <p>Set up your team's shared Arattai inbox in a few minutes.</p>
      </div>
      <form className="form" onSubmit={submit} noValidate>
        {error ? <Alert>{error}</Alert> : null}
        <TextField label="Full Name" name="name" autoComplete="name" required value={name} onChange={(e) => setName(e.target.value)} />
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
        <TextField
          label="Company / Workspace Name"
          name="organization"
          autoComplete="organization"
          required
          value={workspaceName}
          onChange={(e) => setWorkspaceName(e.target.value)}
        />
        <PasswordField
          label="Create Password"
          name="new-password"
          autoComplete="new-password"
          required
          value={password}
          onChange={(e) => setPassword(e.target.value)}
        />
        <Checkbox
          label="I agree to the Vornic Terms of Service and acknowledge the Privacy Policy."
          checked={agreed}
          onChange={setAgreed}
        />
        <SubmitButton busy={busy} busyLabel="Creating your workspace..." label="Create Workspace" />
      </form>
      <p className="auth-foot">
        Already have a workspace? <Link to="/login">Sign in →</Link>
      </p>
    </AuthLayout>
  );
}
