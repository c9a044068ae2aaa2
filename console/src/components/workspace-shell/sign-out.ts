/** The shell's sign-out: end the session at the service, forget the user, then load /login afresh. */
export async function signOutAndLeave(logout: () => void): Promise<void> {
  try {
    await fetch("/api/auth/logout", { method: "POST", credentials: "same-origin" });
  } catch {
    // signed out locally regardless
  }
  logout();
  window.location.assign("/login");
}
