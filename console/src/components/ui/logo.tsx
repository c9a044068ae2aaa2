import { Link } from "react-router-dom";

export function LogoMark() {
  return (
    <svg className="logo-mark" viewBox="0 0 32 32" aria-hidden="true" focusable="false">
      <rect width="32" height="32" rx="9" fill="var(--brand)" />
      <path d="M8.5 9.5h4.2l3.3 9.1 3.3-9.1h4.2l-5.6 13.9h-3.8z" fill="var(--on-brand)" />
    </svg>
  );
}

export function Logo({ to, title, label = "Vornic" }: { to: string; title?: string; label?: string }) {
  return (
    <Link to={to} className="logo" title={title} aria-label={title ?? label}>
      <LogoMark />
      <span>{label}</span>
    </Link>
  );
}
