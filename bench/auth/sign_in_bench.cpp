// Sign-ins per second and their latency: the service runs in-process on a loopback port with a
// fresh store; 16 keep-alive connections, each signing in as its own account, as fast as they can.
//   vornic-bench-auth [seconds=5] [clients=16]
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "auth/password.h"
#include "core/http_client.h"
#include "core/ids.h"
#include "core/json.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/time.h"
#include "http/router.h"
#include "http/server.h"
#include "store/bootstrap.h"
#include "store/db.h"
#include "support/load.h"

namespace fs = std::filesystem;
using namespace vornic;
using Clock_ = std::chrono::steady_clock;

namespace {

// The same object later goes to create_accounts and to the server, so both open the store at
// db_path. Fields not assigned here keep the defaults of Settings.
Settings bench_settings(const fs::path& directory) {
  Settings s;
  s.bind_address = "127.0.0.1";
  s.db_path = (directory / "bench.db").string();
  s.session_secret = "bench-session-secret-0123456789abcdef";
  s.cron_secret = "bench-cron-secret-0123456789abcdefgh";
  s.arattai_credentials_key = "bench-credentials-key-0123456789abcd";
  s.password_salt = "bench-salt";
  s.public_app_url = "http://127.0.0.1";
  return s;
}

// Accounts made straight in the store, each with its organization, workspace and membership.
void create_accounts(const Settings& settings, int count) {
  // This handle is local, so it is gone before main starts the server on the same file.
  store::Db db(settings.db_path, settings.db_synchronous);
  store::bootstrap_store(db);
  // Hashed once and shared by every account, because a password hash is slow by design: 16
  // accounts cost one hash here, not 16.
  std::string hash = auth::hash_password("bench-password");
  // One transaction covers all the inserts, four per account, so 16 accounts mean 64 rows and a
  // single commit.
  store::Transaction tx(db);
  for (int i = 0; i < count; ++i) {
    std::string n = std::to_string(i);
    db.execute(
        "INSERT INTO users (id, email, password_hash, name, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, 1, 1)",
        "usr_bench" + n, "user" + n + "@bench.test", hash, "User " + n);
    // ?1 is bound to both id and slug, which gives each organization a slug of its own.
    db.execute(
        "INSERT INTO organizations (id, name, slug, created_at, updated_at) "
        "VALUES (?1, ?2, ?1, 1, 1)",
        "org_bench" + n, "Bench " + n);
    db.execute("INSERT INTO workspaces (id, org_id, name, created_at) VALUES (?1, ?2, ?3, 1)",
               "ws_bench" + n, "org_bench" + n, "Bench " + n);
    db.execute(
        "INSERT INTO workspace_members (id, workspace_id, user_id, email, name, role, "
        "created_at) VALUES (?1, ?2, ?3, ?4, ?5, 'OWNER', 1)",
        "mem_bench" + n, "ws_bench" + n, "usr_bench" + n, "user" + n + "@bench.test", "User " + n);
  }
  tx.commit();
}

}  // namespace

int main(int argc, char** argv) {
  // atoi yields 0 for text that is not a number, and max lifts that to 1, so "abc" and "0" both
  // run for one second.
  int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  int clients = argc > 2 ? std::max(1, std::atoi(argv[2])) : 16;
  log::set_quiet(true);

  std::string pattern = (fs::temp_directory_path() / "vornic-bench-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer;
  // afterwards pattern holds the real directory name.
  if (!mkdtemp(pattern.data())) return 1;
  fs::path directory = pattern;
  Settings settings = bench_settings(directory);
  // One account per connection: connections are numbered from 0 to clients - 1, as the accounts
  // are.
  create_accounts(settings, clients);

  // The cost of one hash on its own, for reading the figures below.
  auto hash_start = Clock_::now();
  for (int i = 0; i < 5; ++i) auth::hash_password("bench-password");
  double hash_ms =
      std::chrono::duration<double, std::milli>(Clock_::now() - hash_start).count() / 5;

  // The ceiling the hardware sets: hashes per second with as many threads as clients.
  std::atomic<long> hashes{0};
  // All hashers measure their two seconds from this one instant.
  auto ceiling_start = Clock_::now();
  {
    std::vector<std::thread> hashers;
    for (int c = 0; c < clients; ++c) {
      hashers.emplace_back([&] {
        // The time is checked only before a hash, so one begun just before the limit still
        // finishes and is counted.
        while (Clock_::now() - ceiling_start < std::chrono::seconds(2)) {
          auth::hash_password("bench-password");
          hashes.fetch_add(1);
        }
      });
    }
    // Joined before the vector is destroyed, since destroying a joinable std::thread ends the
    // process.
    for (auto& t : hashers) t.join();
  }
  // Divides by the time that really passed, including the last hashes: 640 hashes in 2.05 s give
  // about 312/s.
  double ceiling = static_cast<double>(hashes.load()) /
                   std::chrono::duration<double>(Clock_::now() - ceiling_start).count();

  vornic::Clock clock;
  HttpClient http(false);
  http::Router router(http::route_table());
  http::Server server(settings, clock, http, router);
  // Port 0 lets the system choose a free port, so server.port() is read only after this call.
  server.start(settings.bind_address, 0);
  std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/api/auth/login";

  std::printf("cores: %u\n", std::thread::hardware_concurrency());
  bench::LoadPlan plan;
  plan.port = server.port();
  plan.connections = clients;
  // run_load divides the connections between these threads, so 16 become 8 and 8.
  plan.threads = 2;
  plan.seconds = seconds;
  // Each connection signs in as its own account.
  plan.request = [](int connection, uint64_t) {
    std::string body =
        dump_json(Json{{"email", "user" + std::to_string(connection) + "@bench.test"},
                       {"password", "bench-password"}});
    return "POST /api/auth/login HTTP/1.1\r\nHost: bench\r\nContent-Type: application/json\r\n"
           "Content-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  bench::print_result("POST /api/auth/login, " + std::to_string(clients) + " connections",
                      bench::run_load(plan));
  // The server stops before its store directory is deleted below.
  server.stop(5);
  std::printf("one argon2id password hash alone: %.1f ms; %d threads hash %.1f/s\n", hash_ms,
              clients, ceiling);

  std::error_code ec;
  // With an error_code a failed delete does not throw, so the measured run still exits with 0.
  fs::remove_all(directory, ec);
  return 0;
}
