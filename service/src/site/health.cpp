/*
 * Answers a health probe once a trivial query succeeds; a store failure throws before the reply is
 * built.
 */
#include "site/health.h"

#include "core/time.h"
#include "http/json_response.h"
#include "store/db.h"

namespace vornic::site {

http::Response get_health(http::Context& context) {
  context.db.scalar_int("SELECT 1");
  return http::ok({{"status", "ok"}, {"timestamp", iso_from_ms(context.now_ms())}});
}

}  // namespace vornic::site
