// The inbox at scale: seeds one workspace with 100,000 contacts and conversations and 1,000,000
// messages, prints the query plans of the list statements, then measures requests/s and latency
// at 64 keep-alive connections for the conversation list, a history page with a cursor and the
// whole contact book.
//
// Usage: vornic-bench-inbox [seconds per scenario, default 5] [connections for the contact book,
// default 64; 0 measures single reads only]. With VORNIC_BENCH_INBOX_STORE=<file> the seeded
// store is kept there and reused by later runs.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "auth/session.h"
#include "core/http_client.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/text.h"
#include "core/time.h"
#include "http/router.h"
#include "http/server.h"
#include "inbox/seed.h"
#include "messaging/contacts.h"
#include "messaging/conversations.h"
#include "messaging/messages.h"
#include "store/bootstrap.h"
#include "store/db.h"
#include "support/load.h"

using namespace vornic;

namespace {

using Steady = std::chrono::steady_clock;

double ms_since(Steady::time_point start) {
  return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

// The prefix makes SQLite describe how it would run the statement without running it, so the
// parameters can stay unbound. Column 3 of each answer row is the readable detail.
void print_plan(store::Db& db, const char* label, const std::string& sql) {
  std::printf("plan of %s:\n", label);
  db.each("EXPLAIN QUERY PLAN " + sql,
          [](const store::Row& r) { std::printf("  %s\n", r.text(3).c_str()); });
}

// A position in one conversation's history. Several messages share a second, so created_at alone
// is ambiguous and the id settles the order among them.
struct Cursor {
  std::string conversation_id;
  int64_t created_at;
  std::string id;
};

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
  int book_connections = argc > 2 ? std::atoi(argv[2]) : 64;
  log::set_quiet(true);
  const char* kept = std::getenv("VORNIC_BENCH_INBOX_STORE");
  std::filesystem::path dir;
  Settings settings = Settings::from_environment(nullptr);
  // An unset and an empty variable both lead to a temporary directory. With a kept store dir stays
  // empty, and that decides at the end whether anything is deleted.
  if (kept && *kept) {
    settings.db_path = kept;
  } else {
    char dir_template[] = "/tmp/vornic-bench-inbox-XXXXXX";
    dir = mkdtemp(dir_template);
    settings.db_path = (dir / "bench.db").string();
  }
  // A configured secret is kept. The cookie below is signed with the same settings the server
  // receives, so the two agree either way.
  if (settings.session_secret.empty())
    settings.session_secret = "bench-session-secret-0123456789abcdef";
  std::printf("cores: %u\n", std::thread::hardware_concurrency());

  bench::SeededWorkspace workspace;
  std::vector<Cursor> cursors;
  {
    // Must be asked before the store is opened, since opening and bootstrapping it creates the
    // file.
    bool reuse = kept && std::filesystem::exists(settings.db_path);
    store::Db db(settings.db_path, settings.db_synchronous);
    store::bootstrap_store(db);
    if (reuse) {
      workspace = bench::seeded_workspace(db);
      std::printf("reusing the seeded store %s\n", settings.db_path.c_str());
    } else {
      // The empty braces take the SeedPlan defaults; the 100000 in the line printed next is a
      // literal that matches the default contact count.
      workspace = bench::seed_workspace(db, {});
      std::printf("seed: 100000 contacts and conversations, %lld messages in %.1f s (%.0f MiB)\n",
                  static_cast<long long>(workspace.messages), workspace.seconds,
                  std::filesystem::file_size(settings.db_path) / 1048576.0);
    }
    // seed_workspace ends with ANALYZE, so the planner has table statistics when it answers these.
    print_plan(db, "the conversation list", messaging::kConversationPageSql);
    print_plan(db, "the conversation list by status", messaging::kConversationPageByStatusSql);
    print_plan(db, "the newest history page", messaging::kNewestHistoryPageSql);
    print_plan(db, "a history page before a message", messaging::kHistoryPageBeforeMessageSql);
    print_plan(db, "the contact book", messaging::kContactBookSql);
    print_plan(db, "the contact book's memberships", messaging::kContactMembershipsSql);
    for (const auto& id : workspace.busy_conversation_ids) {
      // OFFSET 250 picks the 251st newest message. A busy conversation has 505 by default, so 254
      // older ones remain and a page of 30 before this cursor is full.
      db.first(
          "SELECT created_at, id FROM messages WHERE conversation_id = ?1 "
          "ORDER BY created_at DESC, id DESC LIMIT 1 OFFSET 250",
          [&](const store::Row& r) {
            cursors.push_back({id, r.integer(0), r.text(1)});
            return true;
          },
          id);
    }
    // Builds the book without HTTP, as a figure to hold against the GET /api/contacts times
    // further down.
    auto started = Steady::now();
    std::string book;
    messaging::append_contact_book(book, db, workspace.workspace_id, Clock().now_ms());
    std::printf("contact book built in process: %.0f ms, %.1f MiB of JSON\n", ms_since(started),
                book.size() / 1048576.0);
  }
  // Output to a pipe or file is buffered, so this shows the seeding figures and plans before the
  // long runs begin.
  std::fflush(stdout);

  Clock clock;
  HttpClient http(false);
  http::Router router(http::route_table());
  http::Server server(settings, clock, http, router);
  server.start("127.0.0.1", 0);
  // The session is signed directly instead of by a login, as the seeded owner has an empty
  // password_hash. It is encoded once and sent with each request.
  std::string cookie =
      "vornic_session=" + uri_component_encode(auth::sign_session_cookie(
                              settings, {workspace.user_id, workspace.email, workspace.workspace_id,
                                         workspace.org_id}));
  // HTTP/1.1 keeps the connection open by default, so no Connection header is needed, and a GET
  // without a body ends at the blank line.
  auto get = [&](const std::string& target) {
    return "GET " + target + " HTTP/1.1\r\nHost: bench\r\nCookie: " + cookie + "\r\n\r\n";
  };

  // One plan serves all scenarios; between runs only the request function changes, until the
  // contact book also changes connections and seconds.
  bench::LoadPlan plan;
  plan.port = server.port();
  plan.connections = 64;
  plan.threads = 2;
  plan.seconds = seconds;

  plan.request = [&](int, uint64_t) { return get("/api/conversations?limit=30"); };
  bench::print_result("GET /api/conversations?limit=30, 64 connections", bench::run_load(plan));
  // % and * bind equally and from the left: connection 7 at request 5 gives 12 % 10 * 30 = 60, the
  // third page. The offsets run from 0 to 270.
  plan.request = [&](int connection, uint64_t n) {
    return get("/api/conversations?limit=30&offset=" + std::to_string((connection + n) % 10 * 30));
  };
  bench::print_result("GET /api/conversations?limit=30, pages 1 to 10, 64 connections",
                      bench::run_load(plan));
  plan.request = [&](int, uint64_t) { return get("/api/conversations?limit=30&status=OPEN"); };
  bench::print_result("GET /api/conversations?limit=30&status=OPEN, 64 connections",
                      bench::run_load(plan));
  // The factors spread readers over the conversations: connection 2 at request 3 takes 262 + 51 =
  // 313. With the default 1000 cursors, 17 shares no factor with the count, so a connection visits
  // all of them before repeating one.
  plan.request = [&](int connection, uint64_t n) {
    const Cursor& c = cursors[(connection * 131 + n * 17) % cursors.size()];
    // Stored times are in seconds and the before parameter is given in milliseconds, so 1760000000
    // is sent as 1760000000000.
    return get("/api/conversations/" + c.conversation_id + "/messages?limit=30&before=" +
               std::to_string(c.created_at * 1000) + "&beforeId=" + c.id);
  };
  bench::print_result("GET history page (30 messages before a cursor), 64 connections",
                      bench::run_load(plan));

  // The whole book: alone first, for its size and time, then under concurrent readers.
  std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
  for (int i = 0; i < 3; ++i) {
    OutboundRequest request;
    request.url = origin + "/api/contacts";
    request.headers = {{"Cookie", cookie}};
    // The answer is the whole book, so the request allows two minutes and a body of up to 1 GiB.
    request.total_timeout_ms = 120000;
    request.max_response_bytes = size_t{1} << 30;
    auto started = Steady::now();
    auto response = http.send(request);
    std::printf("GET /api/contacts alone: status %ld, %.1f MiB, %.0f ms\n", response.status,
                response.body.size() / 1048576.0, ms_since(started));
  }
  // The peak never falls again, so it is read here, before the concurrent readers can raise it.
  std::printf("peak memory so far: %.0f MiB\n", bench::peak_memory_mib());
  std::fflush(stdout);
  if (book_connections > 0) {
    plan.connections = book_connections;
    // Answers of this size are few per second, so the run lasts twice as long to collect more
    // samples.
    plan.seconds = seconds * 2;
    plan.request = [&](int, uint64_t) { return get("/api/contacts"); };
    bench::print_result("GET /api/contacts (100,000 contacts), " +
                            std::to_string(book_connections) + " connections",
                        bench::run_load(plan));
    std::printf("peak memory: %.0f MiB\n", bench::peak_memory_mib());
  }

  server.stop(2);
  // Only a temporary directory is removed; a store named by the environment variable stays for the
  // next run.
  if (!dir.empty()) std::filesystem::remove_all(dir);
  return 0;
}
