// vornic-service: the HTTP API, webhook receivers and scheduled-job routes over one SQLite store.
#include <csignal>
#include <iostream>

#include "core/http_client.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/time.h"
#include "http/router.h"
#include "http/server.h"
#include "store/bootstrap.h"
#include "store/db.h"

int main() {
  using namespace vornic;
  std::vector<std::string> problems;
  Settings settings = Settings::from_environment(&problems);
  // Problems in the settings are logged as warnings and do not stop the start.
  for (const auto& line : problems) log::warn("[Settings]: " + line);

  try {
    // This handle lives only for the preparation and is closed at the end of the try block, before
    // the server exists. A failed bootstrap is logged and the start goes on; an exception ends the
    // process with code 1.
    store::Db db(settings.db_path, settings.db_synchronous);
    if (!store::bootstrap_store(db)) log::error("[Bootstrap]: the store could not be prepared");
  } catch (const std::exception& e) {
    log::error(std::string("[Store Open Error]: ") + e.what());
    return 1;
  }

  // Block the stop signals in every thread; this one waits for them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // A new thread inherits the mask of the thread that creates it, so this must come before
  // server.start. A thread left unblocked could take SIGTERM with its default action and end the
  // process without the orderly stop below.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // A write to a connection the peer has closed then fails with an error instead of killing the
  // process.
  std::signal(SIGPIPE, SIG_IGN);

  // Declared before the server and therefore destroyed after it.
  Clock clock;
  HttpClient http(settings.allow_private_peers);
  http::Router router(http::route_table());
  http::Server server(settings, clock, http, router);
  try {
    server.start(settings.bind_address, settings.port);
  } catch (const std::exception& e) {
    log::error(std::string("[HTTP Start Error]: cannot listen on port ") +
               std::to_string(settings.port) + ": " + e.what());
    return 1;
  }
  std::cout << "Vornic is listening on http://localhost:" << server.port() << " (store "
            << settings.db_path << ")" << std::endl;

  int received = 0;
  sigwait(&signals, &received);
  log::info("[Shutdown]: finishing in-flight requests");
  server.stop(10);
  log::info("[Shutdown]: stopped");
  return 0;
}
