// Sign-ins per second and their latency: the service runs in-process on a loopback port with a
// fresh store; 16 clients, each with its own account and connection, sign in as fast as they can.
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

namespace fs = std::filesystem;
using namespace vornic;
using Clock_ = std::chrono::steady_clock;

namespace {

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
  store::Db db(settings.db_path, settings.db_synchronous);
  store::bootstrap_store(db);
  std::string hash = auth::hash_password("bench-password");
  store::Transaction tx(db);
  for (int i = 0; i < count; ++i) {
    std::string n = std::to_string(i);
    db.execute(
        "INSERT INTO users (id, email, password_hash, name, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, 1, 1)",
        "usr_bench" + n, "user" + n + "@bench.test", hash, "User " + n);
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

double percentile(std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  size_t index = static_cast<size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[std::min(index, sorted.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  int clients = argc > 2 ? std::max(1, std::atoi(argv[2])) : 16;
  log::set_quiet(true);

  std::string pattern = (fs::temp_directory_path() / "vornic-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  fs::path directory = pattern;
  Settings settings = bench_settings(directory);
  create_accounts(settings, clients);

  // The cost of one hash on its own, for reading the figures below.
  auto hash_start = Clock_::now();
  for (int i = 0; i < 5; ++i) auth::hash_password("bench-password");
  double hash_ms =
      std::chrono::duration<double, std::milli>(Clock_::now() - hash_start).count() / 5;

  // The ceiling the hardware sets: hashes per second with as many threads as clients.
  std::atomic<long> hashes{0};
  auto ceiling_start = Clock_::now();
  {
    std::vector<std::thread> hashers;
    for (int c = 0; c < clients; ++c) {
      hashers.emplace_back([&] {
        while (Clock_::now() - ceiling_start < std::chrono::seconds(2)) {
          auth::hash_password("bench-password");
          hashes.fetch_add(1);
        }
      });
    }
    for (auto& t : hashers) t.join();
  }
  double ceiling = static_cast<double>(hashes.load()) /
                   std::chrono::duration<double>(Clock_::now() - ceiling_start).count();

  vornic::Clock clock;
  HttpClient http(false);
  http::Router router(http::route_table());
  http::Server server(settings, clock, http, router);
  server.start(settings.bind_address, 0);
  std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/api/auth/login";

  std::atomic<bool> measuring{false}, stop{false};
  std::atomic<long> failures{0};
  std::vector<std::vector<double>> latencies(static_cast<size_t>(clients));
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      HttpClient client(true);
      OutboundRequest request;
      request.method = "POST";
      request.url = url;
      request.headers = {{"Content-Type", "application/json"}};
      request.body = dump_json(Json{{"email", "user" + std::to_string(c) + "@bench.test"},
                                    {"password", "bench-password"}});
      while (!stop.load()) {
        auto start = Clock_::now();
        OutboundResponse response = client.send(request);
        double ms = std::chrono::duration<double, std::milli>(Clock_::now() - start).count();
        if (!measuring.load()) continue;
        if (response.status == 200) {
          latencies[static_cast<size_t>(c)].push_back(ms);
        } else {
          failures.fetch_add(1);
        }
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));  // warm-up: connections, caches
  measuring = true;
  auto begin = Clock_::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  measuring = false;
  double elapsed = std::chrono::duration<double>(Clock_::now() - begin).count();
  stop = true;
  for (auto& t : threads) t.join();
  server.stop(5);

  std::vector<double> all;
  for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  std::sort(all.begin(), all.end());
  unsigned cores = std::thread::hardware_concurrency();
  std::printf("auth: sign-in over HTTP, %d concurrent clients, %u cores, %d s\n", clients, cores,
              seconds);
  std::printf("auth: %.1f sign-ins/s, p50 %.1f ms, p99 %.1f ms, max %.1f ms (%zu sign-ins, %ld "
              "failed)\n",
              static_cast<double>(all.size()) / elapsed, percentile(all, 0.50),
              percentile(all, 0.99), all.empty() ? 0.0 : all.back(), all.size(), failures.load());
  std::printf("auth: one argon2id password hash alone takes %.1f ms; %d threads hash %.1f/s\n",
              hash_ms, clients, ceiling);

  std::error_code ec;
  fs::remove_all(directory, ec);
  return 0;
}
