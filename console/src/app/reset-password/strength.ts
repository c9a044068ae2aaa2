export interface PasswordStrength {
  label: "Too short (min 8 chars)" | "Fair" | "Strong";
  /** Filled segments of the three-part bar. */
  level: 1 | 2 | 3;
}

export function passwordStrength(password: string): PasswordStrength {
  if (password.length < 8) return { label: "Too short (min 8 chars)", level: 1 };
  let score = 1;
  if (/[a-z]/.test(password) && /[A-Z]/.test(password)) score += 1;
  if (/\d/.test(password)) score += 1;
  if (/[^A-Za-z0-9]/.test(password)) score += 1;
  return score <= 2 ? { label: "Fair", level: 2 } : { label: "Strong", level: 3 };
}
