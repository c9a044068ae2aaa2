/*
 * Copies the recipient, names, role and link from a finished invitation into the mail and hands it
 * to the e-mail module, reducing the outcome to true or false.
 */
#include "auth/team_email.h"

#include "core/log.h"
#include "email/email.h"

namespace vornic::auth {

bool send_invitation_email(http::Context& ctx, const Invitation& invitation,
                           const std::string& inviter_name) {
  email::TeamInviteEmail mail;
  mail.to = invitation.payload.email;
  mail.invitee_name = invitation.payload.name;
  mail.inviter_name = inviter_name;
  mail.workspace_name = invitation.payload.workspaceName;
  mail.role = invitation.payload.role;
  mail.invite_url = invitation.link;
  email::EmailSendResult result =
      email::send_team_invite_email(ctx.db, ctx.settings, ctx.http, mail);
  // Tested before success, so that a template switched off on purpose is logged as information and
  // not as a delivery failure.
  if (result.suppressed) {
    log::info(
        "[Team Invite Email Delivery Notice]: the invitation template is switched off; "
        "nothing was sent");
    return false;
  }
  if (!result.success) {
    log::warn("[Team Invite Email Delivery Notice]: " + result.error);
    return false;
  }
  return true;
}

}  // namespace vornic::auth
