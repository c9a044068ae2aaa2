// Temporary until the schema lands: creates nothing.
#include "store/bootstrap.h"
namespace vornic::store {
bool bootstrap_store(Db&) {
  return true;
}
bool bootstrap_audience_tables(Db&) {
  return true;
}
bool bootstrap_system_governance(Db&) {
  return true;
}
}  // namespace vornic::store
