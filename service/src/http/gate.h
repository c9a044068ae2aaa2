#pragma once
// The maintenance gate: the platform administrator can close each of five services, or put the
// whole platform into global maintenance mode.
#include <optional>
#include <string>
#include <string_view>

namespace vornic::store {
class Db;
}

namespace vornic::http {

struct GateResult {
  bool allowed = true;
  std::string reason;  // set when refused
};

// `feature` is one of webhookIngestion, campaignDispatch, registrationsOpen, miniAppsActive,
// tenantWebhooks. Reads the record afresh on every call and never throws: a missing record or a
// failed read counts as every service open. `db` may be null (no store: everything open).
GateResult check_service_gate(store::Db* db, std::string_view feature,
                              std::optional<std::string> client_address = std::nullopt);

// The gate's answer for a closed feature: Unavailable (503) with the reason. No-op when open.
void require_gate_open(store::Db& db, std::string_view feature);

}  // namespace vornic::http
