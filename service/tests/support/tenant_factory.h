#pragma once
// Workspaces and signed-in members made straight in the store, for tests of tenant routes.
#include <string>

#include "core/settings.h"
#include "store/db.h"
#include "support/service_fixture.h"

namespace vornic::testing {

struct TestTenant {
  std::string user_id;
  std::string email;
  std::string name;
  std::string role;
  std::string workspace_id;
  std::string org_id;
  std::string cookie;  // the signed vornic_session value
};

// A new organization with one workspace and its owner.
TestTenant make_tenant(store::Db& db, const Settings& settings, const std::string& email,
                       const std::string& workspace_name = "Acme Store");
// Another user who is a member of `tenant`'s workspace with `role`.
TestTenant add_member(store::Db& db, const Settings& settings, const TestTenant& tenant,
                      const std::string& email, const std::string& role);
// A client that carries the tenant's session cookie.
void sign_in(TestClient& client, const TestTenant& tenant);

}  // namespace vornic::testing
