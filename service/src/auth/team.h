#pragma once
// Members of a workspace: listing, inviting (and re-inviting), removing, and accepting an
// invitation. Plain functions over the store; the HTTP adapters are in team_routes.cpp.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "auth/invitation.h"
#include "auth/session.h"
#include "core/json.h"

namespace vornic {
struct Settings;
namespace store {
class Db;
}
}  // namespace vornic

namespace vornic::auth {

struct Member {
  std::string id;
  std::string workspaceId;
  std::string userId;  // "pending_..." until the invitation is accepted
  std::string email;
  std::string name;
  std::string role;
  int64_t createdAt = 0;
  std::optional<std::string> avatarUrl;
};

bool is_pending_member(const Member& member);
Json member_json(const Member& member, bool with_avatar);

std::vector<Member> list_members(store::Db& db, const std::string& workspace_id);

// The role an inviter may give: AGENT (the default) or ADMIN, and OWNER when the inviter is an
// OWNER. Anything else throws BadRequest.
std::string invitation_role(const std::string& requested, const std::string& inviter_role);

struct InviteRequest {
  std::string name;
  std::string email;
  std::string role;  // as given; empty means AGENT
};

struct Invitation {
  Member member;
  InvitePayload payload;
  std::string token;
  std::string link;
};

// Creates the pending member (or refreshes the existing member with this e-mail: name, role and a
// new invitation secret, which voids earlier links) and signs the token. Throws BadRequest for
// missing or invalid fields and Forbidden for owner changes the inviter may not make.
Invitation invite_member(store::Db& db, const Settings& settings, const SessionContext& inviter,
                         const InviteRequest& request, int64_t now_ms);

// Removes the member row `member_id` of the inviter's workspace (no row: nothing happens).
// Throws Forbidden when the row is an owner and the caller is not, or it is the last owner.
void remove_member(store::Db& db, const SessionContext& caller, const std::string& member_id);

// The link that opens the invitation page: PUBLIC_APP_URL + "/invite/" + token.
std::string invite_link(const Settings& settings, const std::string& token);

struct AcceptRequest {
  std::string token;
  std::string name;
  std::string password;
  std::string twoFactorCode;
  std::string clientAddress;  // for the attempt limits
};

struct AcceptedInvitation {
  std::string userId;
  std::string name;
  std::string email;
  std::string role;
  std::string workspaceId;
  std::string workspaceName;
  std::string orgId;
  bool arattaiConnected = false;
};

// Verifies the token and its pending row, authenticates an existing account (password, and the
// second factor when it is on) or creates the account, and consumes the invitation: the member
// row then belongs to the user. One transaction.
AcceptedInvitation accept_invitation(store::Db& db, const Settings& settings,
                                     const AcceptRequest& request, int64_t now_ms);

}  // namespace vornic::auth
