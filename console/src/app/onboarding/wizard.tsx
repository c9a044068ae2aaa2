// The three-step onboarding wizard: company details, the Arattai channel, summary and launch.
// Its fields and step survive reloads through the draft in local storage; secrets never do.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useNavigate, useSearchParams } from "react-router-dom";
import { LoadingScreen } from "../../components/loading-screen";
import { Icon } from "../../components/ui/icons";
import { Logo } from "../../components/ui/logo";
import { signOutAndLeave } from "../../components/workspace-shell/sign-out";
import { callJson, errorOf } from "../../lib/api";
import { consoleServiceOrigin, launchArattaiAuthorization } from "../../lib/arattai-oauth";
import { activeWorkspaceId, useAuth } from "../../lib/auth-context";
import { friendlyErrorMessage } from "../../lib/friendly-error";
import { localStore, STORAGE_KEYS } from "../../lib/storage";
import { ChannelStep } from "./channel-step";
import { CompanyStep } from "./company-step";
import { SummaryStep } from "./summary-step";
import {
  CHANNEL_MESSAGES,
  channelProblem,
  draftRecord,
  emptyFields,
  FIELD_KEYS,
  normalizedPhone,
  oauthProblem,
  prefilledFields,
  restoredDraft,
  shouldWriteDraft,
  type ChannelSecrets,
  type WizardFields,
  type WizardStep,
} from "./wizard-rules";
import "./onboarding.css";

const STEP_TITLES = ["1. Register Company Details", "2. Connect Arattai Account", "3. Verification & Launch"] as const;

type ChannelState = "pending" | "accepted" | "skipped";

export function OnboardingWizard() {
  const { isLoaded, isArattaiConnected, user, logout, updateCompanyDetails, connectArattai } = useAuth();
  const navigate = useNavigate();
  const [params] = useSearchParams();
  const oauthReturned = ["connected", "success"].includes(params.get("oauth") ?? "");

  // The draft is read once, when the wizard opens.
  const [restored] = useState(() => restoredDraft(localStore.readJson(STORAGE_KEYS.onboardingDraft)));
  const [step, setStep] = useState<WizardStep>(oauthReturned ? 3 : (restored.step ?? 1));
  const [fields, setFields] = useState<WizardFields>(() => {
    const { step: _step, ...drafted } = restored;
    return { ...emptyFields(), ...drafted };
  });
  const [secrets, setSecrets] = useState<ChannelSecrets>({ appSecret: "", sharedSecret: "" });
  const [channel, setChannel] = useState<ChannelState>("pending");
  const [oauthConnected] = useState(oauthReturned);
  const [busy, setBusy] = useState<"" | "company" | "save" | "authorize">("");
  const [channelError, setChannelError] = useState({ text: "", offerAnyway: false });
  const [summaryError, setSummaryError] = useState("");
  const launched = useRef(false);

  // A signed-out visitor signs in first; a workspace already connected has nothing to set up,
  // unless it is in the middle of this wizard (a draft past step 1, or back from Arattai).
  const routed = useRef(false);
  useEffect(() => {
    if (!isLoaded || routed.current) return;
    routed.current = true;
    if (!user.id) navigate("/login", { replace: true });
    else if (isArattaiConnected && !oauthReturned && (restored.step ?? 1) === 1) navigate("/inbox", { replace: true });
  }, [isLoaded, user.id, isArattaiConnected, oauthReturned, restored.step, navigate]);

  // Empty fields are filled from the signed-in user once per user.
  const prefilledFor = useRef("");
  useEffect(() => {
    if (!isLoaded || !user.id || prefilledFor.current === user.id) return;
    prefilledFor.current = user.id;
    setFields((current) => prefilledFields(current, user));
  }, [isLoaded, user]);

  useEffect(() => {
    if (launched.current || !shouldWriteDraft(fields)) return;
    localStore.writeJson(STORAGE_KEYS.onboardingDraft, draftRecord(step, fields));
  }, [step, fields]);

  const setField = useCallback((key: keyof WizardFields, value: string) => setFields((f) => ({ ...f, [key]: value })), []);
  const workspaceId = activeWorkspaceId(user);
  const origin = useMemo(() => consoleServiceOrigin(), []);

  const goTo = (next: WizardStep) => {
    setStep(next);
    window.scrollTo({ top: 0 });
  };

  async function submitCompany() {
    const companyName = fields.companyName.trim();
    if (!companyName) {
      window.alert("Please provide your Company / Organization Name.");
      return;
    }
    setBusy("company");
    const trimmed = Object.fromEntries(FIELD_KEYS.map((key) => [key, fields[key].trim()])) as unknown as WizardFields;
    await updateCompanyDetails({
      companyName,
      legalEntityName: trimmed.legalEntityName,
      website: trimmed.website,
      industry: trimmed.industry,
      companySize: trimmed.companySize,
      supportEmail: trimmed.supportEmail,
      supportPhone: trimmed.supportPhone,
      country: trimmed.country,
      timezone: trimmed.timezone,
      arattaiDisplayName: trimmed.arattaiDisplayName || companyName,
    });
    setBusy("");
    goTo(2);
  }

  function verifyBody(phone: string, saveWithoutProbe: boolean) {
    return {
      workspaceId,
      phoneNumber: phone,
      appId: fields.appId.trim(),
      appSecret: secrets.appSecret.trim(),
      sharedSecret: secrets.sharedSecret.trim(),
      saveWithoutProbe,
    };
  }

  // "Save & Continue" checks the keys against Arattai; "Save & Continue Anyway" stores them unchecked.
  async function saveChannel(anyway: boolean) {
    const phone = normalizedPhone(fields.phoneNumber);
    const problem = channelProblem(phone, fields.appId, secrets.appSecret);
    if (problem) {
      setChannelError({ text: problem, offerAnyway: false });
      return;
    }
    setBusy("save");
    setChannelError({ text: "", offerAnyway: false });
    try {
      const { response, data } = await callJson("/api/arattai/verify", "POST", verifyBody(phone, anyway));
      if (!response.ok || data.success !== true) {
        setChannelError({ text: friendlyErrorMessage(errorOf(data), CHANNEL_MESSAGES.rejected), offerAnyway: true });
        setBusy("");
        return;
      }
    } catch (error) {
      setChannelError({ text: friendlyErrorMessage(error, CHANNEL_MESSAGES.unreachable), offerAnyway: true });
      setBusy("");
      return;
    }
    setField("phoneNumber", phone);
    // The company details first: they keep the connection flag the context holds at call time.
    await updateCompanyDetails({ supportPhone: phone });
    connectArattai({ phoneNumber: phone });
    setChannel("accepted");
    setBusy("");
    goTo(3);
  }

  async function authorize(report: (text: string) => void) {
    const problem = oauthProblem(fields.appId);
    if (problem) {
      report(problem);
      return;
    }
    setBusy("authorize");
    report("");
    const phone = normalizedPhone(fields.phoneNumber);
    // The typed keys are stored as well; whether Arattai would accept them decides nothing here.
    await callJson("/api/arattai/verify", "POST", verifyBody(phone, true)).catch(() => undefined);
    try {
      localStore.writeJson(STORAGE_KEYS.onboardingDraft, draftRecord(step, { ...fields, phoneNumber: phone }));
      await launchArattaiAuthorization({ workspaceId, clientId: fields.appId, clientSecret: secrets.appSecret, marker: "onboarding" });
    } catch (error) {
      report(friendlyErrorMessage(error, CHANNEL_MESSAGES.oauthFailed));
      setBusy("");
    }
  }

  function launch() {
    const accepted = channel === "accepted" || oauthConnected || isArattaiConnected;
    if (accepted) connectArattai({ phoneNumber: normalizedPhone(fields.phoneNumber) || user.arattaiPhoneNumber });
    launched.current = true;
    localStore.remove(STORAGE_KEYS.onboardingDraft);
    navigate("/inbox");
  }

  if (!isLoaded) return <LoadingScreen message="Loading your workspace..." />;

  const skipped = channel === "skipped" || (channel === "pending" && !oauthConnected && !isArattaiConnected);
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
      <main className="frame-body wizard">
        <header className="screen-header">
          <span className="auth-eyebrow">{user.workspaceName ? `${user.workspaceName} Workspace` : "Workspace setup"}</span>
          <h1>Set up your workspace</h1>
        </header>
        <ol className="wizard-steps" aria-label="Setup steps">
          {STEP_TITLES.map((title, index) => {
            const number = (index + 1) as WizardStep;
            const state = number === step ? "current" : number < step ? "done" : "todo";
            return (
              <li key={title} className={`wizard-step is-${state}`} aria-current={state === "current" ? "step" : undefined}>
                <span className="wizard-step-mark" aria-hidden="true">
                  {state === "done" ? <Icon name="check" size={14} /> : number}
                </span>
                {title}
              </li>
            );
          })}
        </ol>
        {step === 1 ? (
          <CompanyStep fields={fields} onChange={setField} onSubmit={() => void submitCompany()} busy={busy === "company"} />
        ) : step === 2 ? (
          <ChannelStep
            origin={origin}
            fields={fields}
            secrets={secrets}
            onField={setField}
            onSecret={(key, value) => setSecrets((s) => ({ ...s, [key]: value }))}
            onSave={(anyway) => void saveChannel(anyway)}
            onAuthorize={() => void authorize((text) => setChannelError({ text, offerAnyway: false }))}
            onSkip={() => {
              setChannel("skipped");
              goTo(3);
            }}
            onBack={() => goTo(1)}
            saving={busy === "save"}
            authorizing={busy === "authorize"}
            error={channelError.text}
            offerAnyway={channelError.offerAnyway}
          />
        ) : (
          <SummaryStep
            fields={fields}
            connectedNumber={normalizedPhone(fields.phoneNumber) || user.arattaiPhoneNumber}
            skipped={skipped}
            oauthConnected={oauthConnected}
            authorizing={busy === "authorize"}
            error={summaryError}
            onAuthorize={() => void authorize(setSummaryError)}
            onLaunch={launch}
            onBack={() => goTo(2)}
          />
        )}
      </main>
    </div>
  );
}
