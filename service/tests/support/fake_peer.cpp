/*
 * Runs an httplib server on a background thread and answers from a table of scripted handlers
 * keyed by method and path. A request is copied into a RecordedRequest, passed to answer_for,
 * stored in requests_ and then answered. Handlers run on server threads while the test calls on(),
 * requests() and wait_for() from its own, so mutex_ guards both scripts_ and requests_.
 */
#include "support/fake_peer.h"

#include <httplib.h>

#include "core/text.h"

namespace vornic::testing {

std::string RecordedRequest::header(const std::string& name) const {
  // Names are stored in lower case, so the lookup lowers its argument too. A missing header and an
  // empty one both give an empty string.
  auto it = headers.find(to_lower(name));
  return it == headers.end() ? std::string() : it->second;
}

Json RecordedRequest::json() const {
  // The false turns off exceptions, so a malformed body yields a discarded value, returned here as
  // null.
  Json parsed = Json::parse(body, nullptr, false);
  return parsed.is_discarded() ? Json() : parsed;
}

FakePeer::FakePeer() : server_(std::make_unique<httplib::Server>()) {
  auto handle = [this](const httplib::Request& req, httplib::Response& res) {
    RecordedRequest recorded;
    recorded.method = req.method;
    recorded.path = req.path;
    // The query is taken raw from the target: "/a?x=1&y=2" gives "x=1&y=2".
    size_t q = req.target.find('?');
    if (q != std::string::npos) recorded.query = req.target.substr(q + 1);
    // If a header is repeated, the last value wins.
    for (const auto& [name, value] : req.headers) recorded.headers[to_lower(name)] = value;
    recorded.body = req.body;
    // The answer is computed before the request is stored, so a handler that calls requests() does
    // not find its own request there.
    ScriptedAnswer answer = answer_for(recorded);
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(recorded);
    }
    // Sleep after recording and outside the lock, so a test can already see the request while its
    // sender is still waiting.
    if (answer.delay.count() > 0) std::this_thread::sleep_for(answer.delay);
    res.status = answer.status;
    for (const auto& [name, value] : answer.headers) res.set_header(name, value);
    res.set_content(answer.body, answer.content_type);
  };
  for (auto method : {"GET", "POST", "PUT", "PATCH", "DELETE"}) {
    std::string m = method;
    if (m == "GET") server_->Get(".*", handle);
    if (m == "POST") server_->Post(".*", handle);
    if (m == "PUT") server_->Put(".*", handle);
    if (m == "PATCH") server_->Patch(".*", handle);
    if (m == "DELETE") server_->Delete(".*", handle);
  }
  // One request per connection: a kept-alive idle connection would hold up stop() for seconds.
  server_->set_keep_alive_max_count(1);
  server_->set_read_timeout(2, 0);
  // The port is bound before the thread starts, so port_ is final when the constructor returns.
  port_ = server_->bind_to_any_port("127.0.0.1");
  // listen_after_bind blocks until stop(), hence the thread. The wait below matters because stop()
  // has no effect on a server that is not yet running, and the destructor's join would then hang.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakePeer::~FakePeer() {
  // stop() ends the listen call and join waits for it, before the members the handlers use are
  // destroyed.
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string FakePeer::origin() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

void FakePeer::on(const std::string& method, const std::string& path, ScriptedAnswer answer) {
  on(method, path, [answer](const RecordedRequest&) { return answer; });
}

void FakePeer::on(const std::string& method, const std::string& path, int status,
                  const Json& body) {
  ScriptedAnswer answer;
  answer.status = status;
  answer.body = body.dump();
  on(method, path, answer);
}

void FakePeer::on(const std::string& method, const std::string& path,
                  std::function<ScriptedAnswer(const RecordedRequest&)> handler) {
  std::lock_guard lock(mutex_);
  // The key looks like "POST /send". Scripting the same pair again replaces the earlier handler.
  scripts_[method + " " + path] = std::move(handler);
}

ScriptedAnswer FakePeer::answer_for(const RecordedRequest& request) {
  std::function<ScriptedAnswer(const RecordedRequest&)> handler;
  {
    std::lock_guard lock(mutex_);
    auto it = scripts_.find(request.method + " " + request.path);
    // Copy the handler and call it after unlocking: it may itself call on() or requests(), which
    // would deadlock on this non-recursive mutex. Without a script the default answer is 200 with
    // "{}".
    if (it != scripts_.end()) handler = it->second;
  }
  return handler ? handler(request) : ScriptedAnswer{};
}

std::vector<RecordedRequest> FakePeer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<RecordedRequest> FakePeer::requests(const std::string& method,
                                                const std::string& path) const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedRequest> out;
  for (const auto& r : requests_) {
    if (r.method == method && r.path == path) out.push_back(r);
  }
  return out;
}

bool FakePeer::wait_for(size_t count, std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    {
      std::lock_guard lock(mutex_);
      // Counts requests of any method or path since the last clear().
      if (requests_.size() >= count) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

void FakePeer::clear() {
  std::lock_guard lock(mutex_);
  // Scripts stay in place; just the record is emptied.
  requests_.clear();
}

}  // namespace vornic::testing
