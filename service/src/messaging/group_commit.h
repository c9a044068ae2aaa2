#pragma once
// Group commit for inbound events. Requests that arrive together hand their event's writes to
// one of them, the committer, which runs each event in a savepoint of one shared transaction and
// commits once: every event stays all-or-nothing, every request still answers only after its own
// writes are committed, and the store's per-commit cost is shared. Nothing outlives the requests
// in flight.
#include <functional>

namespace vornic::store {
class Db;
}

namespace vornic::messaging {

// At most this many events share one commit.
inline constexpr int kMaxEventsPerCommit = 64;

// Runs `write` inside a savepoint of a write transaction, on `db` (when this thread commits) or
// on the committing thread's connection, and returns once that transaction is committed. An
// exception thrown by `write` undoes its writes only and is rethrown here; a failed commit is
// rethrown to every event of the group. `write` must touch the store only through the
// connection it is given. Not for use inside a transaction of `db`.
void commit_with_others(store::Db& db, const std::function<void(store::Db&)>& write);

}  // namespace vornic::messaging
