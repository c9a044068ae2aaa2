import { useId } from "react";

/** A labelled list of fixed options. A value outside the list (a stored or default text) is offered too. */
export function SelectField({
  label,
  value,
  options,
  onChange,
  name,
}: {
  label: string;
  value: string;
  options: readonly string[];
  onChange(value: string): void;
  name?: string;
}) {
  const id = useId();
  const choices = value && !options.includes(value) ? [value, ...options] : options;
  return (
    <div className="field">
      <div className="field-label-row">
        <label htmlFor={id}>{label}</label>
      </div>
      <select id={id} name={name} className="input" value={value} onChange={(e) => onChange(e.target.value)}>
        {choices.map((option) => (
          <option key={option} value={option}>
            {option}
          </option>
        ))}
      </select>
    </div>
  );
}
