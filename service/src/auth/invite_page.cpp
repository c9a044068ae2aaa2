/*
 * Builds the HTML page on which an invited person sees an invitation and accepts it. The document
 * is a fixed template, and the one server-side step puts the request's nonce into its style and
 * script tags. The rest happens in the browser: the script takes the token from the path after
 * "/invite/", asks /api/team/invite about it, and shows either the reason it is refused or the
 * form. Submitting the form posts token, name and password to /api/team/accept-invite, and success
 * leads to /inbox. The C++ side never sees the token, so validity is decided by those two
 * endpoints.
 */
#include "auth/invite_page.h"

namespace vornic::auth {

namespace {

// Everything shown that comes from the invitation (workspace, name, e-mail, role) or from the
// service's answers is set through textContent, never as markup.
constexpr std::string_view kPage = R"PAGE(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="referrer" content="no-referrer">
<title>Workspace Invitation · Vornic</title>
<style nonce="@NONCE@">
  *, *::before, *::after { box-sizing: border-box; }
  html, body { margin: 0; padding: 0; }
  body {
    min-height: 100vh; display: flex; align-items: center; justify-content: center;
    padding: 32px 16px; color: #0f172a; background: #f8fafc;
    background-image: radial-gradient(circle at 15% 10%, #fef3c7 0, transparent 40%),
                      radial-gradient(circle at 85% 90%, #e0e7ff 0, transparent 45%);
    font-family: -apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, "Helvetica Neue", Arial,
                 sans-serif;
    font-size: 14px; line-height: 1.5;
  }
  .shell { width: 100%; max-width: 460px; }
  .brand { display: flex; align-items: center; gap: 10px; margin: 0 0 20px 4px; font-weight: 800;
           font-size: 18px; letter-spacing: -0.01em; color: #0f172a; text-decoration: none; }
  .brand-mark { width: 32px; height: 32px; border-radius: 10px; background: #0f172a; color: #fbbf24;
                display: flex; align-items: center; justify-content: center; font-size: 16px; }
  .card { background: #fff; border: 1px solid #e2e8f0; border-radius: 16px; padding: 32px;
          box-shadow: 0 10px 30px -12px rgba(15, 23, 42, 0.18); }
  .label { font-size: 11px; font-weight: 700; text-transform: uppercase; letter-spacing: 0.05em;
           color: #d97706; margin: 0 0 6px; }
  h1 { font-size: 22px; font-weight: 800; margin: 0 0 8px; letter-spacing: -0.01em;
       overflow-wrap: anywhere; }
  .lead { color: #475569; margin: 0 0 20px; }
  .lead strong { color: #0f172a; }
  .facts { margin: 0 0 24px; padding: 14px 16px; border-radius: 12px; background: #f8fafc;
           border: 1px solid #e2e8f0; }
  .fact { display: flex; justify-content: space-between; gap: 16px; padding: 4px 0; }
  .fact dt { color: #64748b; font-weight: 600; flex: none; }
  .fact dd { margin: 0; font-weight: 600; text-align: right; overflow-wrap: anywhere; }
  .role { display: inline-block; padding: 1px 8px; border-radius: 999px; background: #fef3c7;
          color: #92400e; font-size: 12px; }
  label { display: block; font-weight: 600; margin: 0 0 6px; color: #334155; }
  .field { margin: 0 0 16px; }
  input { width: 100%; padding: 11px 12px; border: 1px solid #cbd5e1; border-radius: 10px;
          font: inherit; color: #0f172a; background: #fff; }
  input:focus { outline: none; border-color: #d97706; box-shadow: 0 0 0 3px rgba(217, 119, 6, 0.18); }
  .hint { margin: -8px 0 16px; color: #64748b; font-size: 12px; }
  .error { margin: 0 0 16px; padding: 10px 12px; border-radius: 10px; background: #fef2f2;
           border: 1px solid #fecaca; color: #b91c1c; overflow-wrap: anywhere; }
  button { width: 100%; padding: 13px 16px; border: 0; border-radius: 10px; background: #0f172a;
           color: #fff; font: inherit; font-weight: 700; cursor: pointer; }
  button:hover:not(:disabled) { background: #1e293b; }
  button:disabled { opacity: 0.6; cursor: default; }
  .foot { margin: 20px 0 0; text-align: center; color: #64748b; }
  a { color: #b45309; font-weight: 600; text-decoration: none; }
  a:hover { text-decoration: underline; }
  .button-link { display: block; text-align: center; padding: 12px 16px; border-radius: 10px;
                 background: #0f172a; color: #fff; margin-top: 8px; }
  .button-link:hover { background: #1e293b; text-decoration: none; }
  .muted { color: #64748b; }
  .center { text-align: center; }
  .spinner { width: 28px; height: 28px; margin: 8px auto 16px; border-radius: 50%;
             border: 3px solid #e2e8f0; border-top-color: #d97706; animation: spin 0.9s linear infinite; }
  @keyframes spin { to { transform: rotate(360deg); } }
  [hidden] { display: none !important; }
</style>
</head>
<body>
<main class="shell">
  <a class="brand" href="/login"><span class="brand-mark">V</span>Vornic</a>
  <section class="card" id="loading" aria-live="polite">
    <div class="spinner" aria-hidden="true"></div>
    <p class="muted center">Verifying invitation...</p>
  </section>

  <section class="card" id="invalid" hidden>
    <p class="label">Workspace Invitation</p>
    <h1>Invitation unavailable</h1>
    <p class="lead">This invitation link may have expired or is not recognized. Please ask your workspace administrator to generate a fresh invitation.</p>
    <p class="error" id="invalid-reason"></p>
    <a class="button-link" href="/login">Return to Sign In</a>
  </section>

  <section class="card" id="invitation" hidden>
    <p class="label">Workspace Invitation</p>
    <h1 id="join-heading"></h1>
    <p class="lead"><strong>Workspace Admin</strong> has invited you to join the team as <strong id="role-word"></strong>.</p>
    <dl class="facts">
      <div class="fact"><dt>Workspace:</dt><dd id="fact-workspace"></dd></div>
      <div class="fact"><dt>Invited Email:</dt><dd id="fact-email"></dd></div>
      <div class="fact"><dt>Assigned Privilege:</dt><dd><span class="role" id="fact-role"></span></dd></div>
    </dl>
    <form id="accept-form" novalidate>
      <div class="field">
        <label for="name">Your Full Name</label>
        <input id="name" name="name" type="text" autocomplete="name" required>
      </div>
      <div class="field">
        <label for="password">Create a Password</label>
        <input id="password" name="password" type="password" autocomplete="new-password" placeholder="At least 6 characters">
      </div>
      <p class="hint" id="existing-hint" hidden>You already have a Vornic account with this email address: enter its password in both fields.</p>
      <div class="field">
        <label for="confirm">Confirm Password</label>
        <input id="confirm" name="confirm" type="password" autocomplete="new-password" placeholder="Re-type your password">
      </div>
      <div class="field" id="code-field" hidden>
        <label for="code">Two-Factor Authentication Code</label>
        <input id="code" name="code" type="text" inputmode="numeric" autocomplete="one-time-code" placeholder="123456 or a recovery code">
      </div>
      <p class="error" id="form-error" role="alert" hidden></p>
      <button type="submit" id="submit" disabled>Accept Invitation &amp; Join Workspace</button>
    </form>
    <p class="foot">Already have an account? <a href="/login">Sign In</a></p>
  </section>
</main>
<script nonce="@NONCE@">
(function () {
  "use strict";
  var $ = function (id) { return document.getElementById(id); };
  var path = window.location.pathname;
  var raw = path.indexOf("/invite/") === 0 ? path.slice("/invite/".length) : "";
  var token = raw;
  try { token = decodeURIComponent(raw); } catch (e) { token = raw; }
  var busy = false;
  var submitLabel = "Accept Invitation & Join Workspace";

  function show(id) {
    ["loading", "invalid", "invitation"].forEach(function (s) { $(s).hidden = s !== id; });
  }
  function invalid(reason) {
    $("invalid-reason").textContent = reason;
    show("invalid");
  }
  function formError(text) {
    var el = $("form-error");
    el.textContent = text || "";
    el.hidden = !text;
  }
  function readJson(response) {
    return response.text().then(function (text) {
      var body = {};
      try { body = text ? JSON.parse(text) : {}; } catch (e) { body = {}; }
      if (!body || typeof body !== "object") body = {};
      return { ok: response.ok, body: body };
    });
  }
  function text(value) { return typeof value === "string" ? value : ""; }

  function present(invite) {
    var workspace = text(invite.workspaceName) || "Team Workspace";
    var role = text(invite.role) || "AGENT";
    $("join-heading").textContent = "Join " + workspace;
    $("role-word").textContent = role === "ADMIN" ? "Admin" : "Agent";
    $("fact-workspace").textContent = workspace;
    $("fact-email").textContent = text(invite.email);
    $("fact-role").textContent = role;
    $("name").value = text(invite.name);
    $("existing-hint").hidden = invite.accountExists !== true;
    $("submit").disabled = false;
    show("invitation");
  }

  if (!token) {
    invalid("This invitation link is invalid or has expired.");
  } else {
    fetch("/api/team/invite?token=" + encodeURIComponent(token), {
      credentials: "same-origin", headers: { Accept: "application/json" }
    }).then(readJson).then(function (res) {
      if (res.ok && res.body.success && res.body.invite && typeof res.body.invite === "object") {
        present(res.body.invite);
      } else {
        invalid(text(res.body.error) || "This invitation link is invalid or has expired.");
      }
    }).catch(function () { invalid("Unable to verify invitation link."); });
  }

  $("accept-form").addEventListener("submit", function (event) {
    event.preventDefault();
    if (busy) return;
    var name = $("name").value.trim();
    var password = $("password").value;
    if (!name) return formError("Please enter your full display name.");
    if (password.length < 6) return formError("Password must be at least 6 characters.");
    if (password !== $("confirm").value) return formError("Passwords do not match.");
    formError("");
    var payload = { token: token, name: name, password: password };
    var code = $("code").value.replace(/\s+/g, "");
    if (!$("code-field").hidden && code) payload.twoFactorCode = code;

    busy = true;
    $("submit").disabled = true;
    $("submit").textContent = "Activating Team Account...";
    fetch("/api/team/accept-invite", {
      method: "POST", credentials: "same-origin",
      headers: { "Content-Type": "application/json", Accept: "application/json" },
      body: JSON.stringify(payload)
    }).then(readJson).then(function (res) {
      if (res.ok && res.body.success && res.body.user && typeof res.body.user === "object") {
        try {
          window.localStorage.setItem("vornic_custom_user_profile", JSON.stringify(res.body.user));
        } catch (e) { /* storage unavailable: the console loads the profile from the service */ }
        window.location.replace("/inbox");
        return;
      }
      if (res.body.requires2FA === true) {
        $("code-field").hidden = false;
        $("code").focus();
      }
      formError(text(res.body.error) || "Failed to activate team membership. Please try again.");
      busy = false;
      $("submit").disabled = false;
      $("submit").textContent = submitLabel;
    }).catch(function () {
      formError("Network error while connecting to workspace server.");
      busy = false;
      $("submit").disabled = false;
      $("submit").textContent = submitLabel;
    });
  });
})();
</script>
</body>
</html>
)PAGE";

}  // namespace

// Works by plain text substitution on a copy of the template. The nonce goes in exactly as given,
// inside a double-quoted attribute, so it has to be text that is legal there, and it must be the
// same value the response's Content-Security-Policy announces. An empty nonce is not rejected: the
// markers are simply removed and the attributes stay empty.
std::string invite_page_html(std::string_view nonce) {
  // The copy is needed because the template is a constant shared by all calls, while the nonce
  // belongs to one response. The template holds three cards, and its show() function leaves one of
  // them visible: "loading" at first, then "invalid" or "invitation". The submit button starts
  // disabled and is enabled by present(), so the form cannot be sent before the service has
  // confirmed the invitation. When changing the markup, keep the element ids, since the script
  // finds its elements by them.
  std::string page(kPage);
  // This spelling has to match the template, where it stands twice: on the style tag and on the
  // script tag. If the two drift apart, nothing fails here; the page goes out with the marker
  // still in it. Under a policy that demands the nonce, the browser then refuses the inline
  // script, and the visitor stays on "Verifying invitation..." because that card is the one not
  // hidden in the markup.
  const std::string marker = "@NONCE@";
  // The search resumes at the current position instead of the start, so the template is walked
  // once from front to back. The loop ends when find returns npos, which also covers a template
  // without markers. A further inline block that carries the marker is picked up without a change
  // here.
  for (size_t at = page.find(marker); at != std::string::npos; at = page.find(marker, at)) {
    // Nonce and marker may differ in length, in which case the text behind them moves. With a
    // 24-character nonce in place of the 7-character marker, the page grows by 17 characters per
    // replacement, 34 in total, so positions found earlier in the tail would no longer hold.
    page.replace(at, marker.size(), nonce);
    // Steps over the inserted text so that it is not searched again. A marker at 500 replaced by a
    // 24-character nonce lets the next search start at 524, on the closing quote. Without this
    // step, a nonce that itself contained the marker would keep the loop running forever.
    at += nonce.size();
  }
  // The result differs between requests only in the nonce; workspace, e-mail and role arrive later
  // through the script's own request. On submit, the script checks for a name, at least 6 password
  // characters and a matching confirmation before it sends anything. When the answer sets
  // requires2FA, the code field appears, the typed values stay, and the next submit includes the
  // code with its spaces removed, "123 456" becoming "123456". The busy flag blocks a second
  // submit meanwhile; it is released after a failure but not after success, since the page is then
  // being replaced.
  return page;
}

}  // namespace vornic::auth
