// Requests per second and latency of a cheap JSON route at 64 keep-alive connections.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "core/http_client.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/time.h"
#include "http/router.h"
#include "http/server.h"
#include "store/bootstrap.h"
#include "store/db.h"
#include "support/load.h"

int main(int argc, char** argv) {
  using namespace vornic;
  double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
  log::set_quiet(true);
  // A char array rather than a literal, because mkdtemp writes the chosen name into it.
  char dir_template[] = "/tmp/vornic-bench-http-XXXXXX";
  std::filesystem::path dir = mkdtemp(dir_template);
  Settings settings = Settings::from_environment(nullptr);
  // Set after the environment is read, so the bench uses its own store even when one is configured
  // there.
  settings.db_path = (dir / "bench.db").string();
  {
    // The block ends this handle's life before the server opens the same file.
    store::Db db(settings.db_path, settings.db_synchronous);
    store::bootstrap_store(db);
  }
  Clock clock;
  HttpClient http(false);
  http::Router router(http::route_table());
  http::Server server(settings, clock, http, router);
  server.start("127.0.0.1", 0);

  std::printf("cores: %u\n", std::thread::hardware_concurrency());
  bench::LoadPlan plan;
  plan.port = server.port();
  plan.connections = 64;
  // Each thread drives 32 of the 64 connections.
  plan.threads = 2;
  plan.seconds = seconds;
  plan.request = [](int, uint64_t) {
    return std::string("GET /api/health HTTP/1.1\r\nHost: bench\r\n\r\n");
  };
  bench::print_result("GET /api/health, 64 connections", bench::run_load(plan));
  // Stopped first, so the directory is not removed under a running server.
  server.stop(2);
  std::filesystem::remove_all(dir);
  return 0;
}
