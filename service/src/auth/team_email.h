#pragma once
// The invitation e-mail, sent through the transactional e-mail module.
#include <string>

#include "auth/team.h"
#include "http/context.h"

namespace vornic::auth {

// Sends the invitation to the invitee; true only when the delivery API accepted the e-mail (a
// template switched off by the administrator sends nothing, so that is false too). A failure is
// logged and never thrown.
bool send_invitation_email(http::Context& ctx, const Invitation& invitation,
                           const std::string& inviter_name);

}  // namespace vornic::auth
