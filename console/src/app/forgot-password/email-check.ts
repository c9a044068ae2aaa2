/** One or more non-blank, non-"@" characters, "@", one or more such characters, ".", one or more such characters. */
export function isPlausibleEmail(text: string): boolean {
  return /^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(text);
}
