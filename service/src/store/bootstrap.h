#pragma once
// Creating and repairing the store's shape. All three are idempotent and safe to run from
// several connections at once.
namespace vornic::store {

class Db;

// Every tenant table and index, the column repairs for older store files, then the governance
// tables and their seeded rows. False on an unexpected failure (logged).
bool bootstrap_store(Db& db);
// The audience tables and their indexes only.
bool bootstrap_audience_tables(Db& db);
// The system governance tables and their seeded rows.
bool bootstrap_system_governance(Db& db);

}  // namespace vornic::store
