/** The name of the device's biometric prompt, judged from the user agent. */
export function biometricLabel(userAgent: string): string {
  if (/Macintosh|Mac OS X/.test(userAgent)) return "Touch ID";
  if (/Windows/.test(userAgent)) return "Windows Hello";
  if (/Android/.test(userAgent)) return "Fingerprint";
  return "Touch ID";
}
