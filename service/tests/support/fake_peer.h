#pragma once
// A small HTTP server on loopback standing in for an outside peer (Arattai, the e-mail API, a
// tenant's endpoint). It records every request and answers what the test scripts.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"

namespace httplib {
class Server;
}

namespace vornic::testing {

struct RecordedRequest {
  std::string method;
  std::string path;
  std::string query;                           // raw query string
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
  std::string header(const std::string& name) const;
  Json json() const;
};

struct ScriptedAnswer {
  int status = 200;
  std::string body = "{}";
  std::string content_type = "application/json";
  std::chrono::milliseconds delay{0};
  std::map<std::string, std::string> headers;
};

class FakePeer {
 public:
  FakePeer();
  ~FakePeer();
  FakePeer(const FakePeer&) = delete;
  FakePeer& operator=(const FakePeer&) = delete;

  std::string origin() const;  // "http://127.0.0.1:<port>"
  int port() const { return port_; }

  // Answers `method path` (path without query) with `answer` from now on.
  void on(const std::string& method, const std::string& path, ScriptedAnswer answer);
  void on(const std::string& method, const std::string& path, int status, const Json& body);
  // Computes the answer from the request.
  void on(const std::string& method, const std::string& path,
          std::function<ScriptedAnswer(const RecordedRequest&)> handler);

  std::vector<RecordedRequest> requests() const;
  // The requests for one method and path.
  std::vector<RecordedRequest> requests(const std::string& method, const std::string& path) const;
  // Waits up to `timeout` until `count` requests have arrived.
  bool wait_for(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
  void clear();

 private:
  ScriptedAnswer answer_for(const RecordedRequest& request);

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
  std::map<std::string, std::function<ScriptedAnswer(const RecordedRequest&)>> scripts_;
};

}  // namespace vornic::testing
