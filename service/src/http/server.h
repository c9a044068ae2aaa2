#pragma once
// The HTTP/1.1 server: I/O threads that never block, a bounded pool of handler threads each with
// its own store connection, keep-alive, and limits on headers, bodies and slow clients.
#include <memory>
#include <string>

namespace vornic {
class Clock;
class HttpClient;
struct Settings;
}  // namespace vornic

namespace vornic::http {

class Router;

struct ServerLimits {
  size_t header_bytes = 16 * 1024;
  int header_timeout_seconds = 20;  // a request's header must arrive within this
  int body_timeout_seconds = 60;    // and its body within this
  int idle_timeout_seconds = 75;    // a kept-alive connection may wait this long
  size_t queue_limit = 4096;        // requests waiting for a handler thread
};

class Server {
 public:
  Server(const Settings& settings, const Clock& clock, const HttpClient& http, const Router& router,
         ServerLimits limits = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds `bind_address`:`port` (0 picks a free port) and starts the threads.
  void start(const std::string& bind_address, int port);
  int port() const;
  // Stops accepting, lets in-flight requests finish (up to `grace_seconds`), joins every thread
  // and closes the store connections.
  void stop(int grace_seconds = 10);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vornic::http
