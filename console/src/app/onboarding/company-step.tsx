// Step 1: the company's profile, saved to the workspace's brand profile.

import type { FormEvent } from "react";
import { TextField } from "../../components/ui/fields";
import { COUNTRIES, INDUSTRIES, TEAM_SIZES, TIME_ZONES } from "./options";
import { SelectField } from "./select-field";
import type { WizardFields } from "./wizard-rules";

export function CompanyStep({
  fields,
  onChange,
  onSubmit,
  busy,
}: {
  fields: WizardFields;
  onChange(key: keyof WizardFields, value: string): void;
  onSubmit(): void;
  busy: boolean;
}) {
  const submit = (event: FormEvent) => {
    event.preventDefault();
    onSubmit();
  };
  const text = (key: keyof WizardFields) => ({
    value: fields[key],
    onChange: (e: { target: { value: string } }) => onChange(key, e.target.value),
  });
  return (
    <form className="wizard-card" onSubmit={submit} noValidate>
      <header className="wizard-card-header">
        <h2>Register Your Company Details</h2>
        <p>These details become your brand profile on Arattai and can be changed later in the Brand Asset Studio.</p>
      </header>
      <div className="wizard-grid">
        <TextField label="Company / Organization Name *" name="companyName" autoComplete="organization" {...text("companyName")} />
        <TextField label="Legal Entity / Registered Business Name" name="legalEntityName" {...text("legalEntityName")} />
        <TextField
          label="Official Website URL"
          name="website"
          type="url"
          placeholder="https://yourcompany.com"
          hint="Auto-inferred from email domain • Editable"
          {...text("website")}
        />
        <SelectField label="Business Industry / Category" name="industry" options={INDUSTRIES} value={fields.industry} onChange={(v) => onChange("industry", v)} />
        <SelectField label="Support Team Scale" name="companySize" options={TEAM_SIZES} value={fields.companySize} onChange={(v) => onChange("companySize", v)} />
        <TextField label="Primary Customer Support Email" name="supportEmail" type="email" autoComplete="email" {...text("supportEmail")} />
        <TextField label="Operations Contact Phone" name="supportPhone" type="tel" autoComplete="tel" placeholder="+91 98765 43210" {...text("supportPhone")} />
        <SelectField label="Headquarters Country" name="country" options={COUNTRIES} value={fields.country} onChange={(v) => onChange("country", v)} />
        <SelectField label="Primary Operating Timezone" name="timezone" options={TIME_ZONES} value={fields.timezone} onChange={(v) => onChange("timezone", v)} />
        <TextField label="Approved Arattai Commercial Display Name" name="arattaiDisplayName" {...text("arattaiDisplayName")} />
      </div>
      <div className="wizard-actions">
        <button type="submit" className="btn btn-primary btn-lg" disabled={busy} aria-busy={busy}>
          {busy ? <span className="spinner" aria-hidden="true" /> : null}
          Submit Company Details &amp; Continue →
        </button>
      </div>
    </form>
  );
}
