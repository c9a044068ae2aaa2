/*
 * Starts the service inside the test process and gives tests an HTTP client with a cookie jar to
 * call it. SetUp makes a temporary directory, builds the settings, lets configure() change them
 * and then calls start(), which prepares the store before the server opens it. TestClient's verb
 * methods all go through send(), which adds the jar's cookies to the request and updates the jar
 * from the response. Tests can also reach the same store file directly through db().
 */
#include "support/service_fixture.h"

#include <unistd.h>

#include "core/crypto.h"
#include "core/log.h"
#include "core/text.h"
#include "store/bootstrap.h"

namespace vornic::testing {

namespace fs = std::filesystem;

std::string TestResponse::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    // The first match wins, so for a repeated header such as Set-Cookie read the headers list
    // instead.
    if (equals_icase(n, name)) return v;
  }
  return {};
}

Json TestResponse::json() const {
  Json parsed = Json::parse(body, nullptr, false);
  return parsed.is_discarded() ? Json() : parsed;
}

TestResponse TestClient::get(const std::string& path, const HeaderList& headers) {
  return send("GET", path, "", headers);
}
TestResponse TestClient::del(const std::string& path, const HeaderList& headers) {
  return send("DELETE", path, "", headers);
}
TestResponse TestClient::post(const std::string& path, const Json& body,
                              const HeaderList& headers) {
  HeaderList h = headers;
  // This is added after the caller's headers; to send another content type, use send().
  h.emplace_back("Content-Type", "application/json");
  return send("POST", path, body.dump(), h);
}
TestResponse TestClient::put(const std::string& path, const Json& body, const HeaderList& headers) {
  HeaderList h = headers;
  h.emplace_back("Content-Type", "application/json");
  return send("PUT", path, body.dump(), h);
}
TestResponse TestClient::patch(const std::string& path, const Json& body,
                               const HeaderList& headers) {
  HeaderList h = headers;
  h.emplace_back("Content-Type", "application/json");
  return send("PATCH", path, body.dump(), h);
}

TestResponse TestClient::send(const std::string& method, const std::string& path,
                              const std::string& body, HeaderList headers) {
  // One HttpClient serves all TestClients, as the state that differs between callers is in jar_.
  // The true lets it connect to loopback addresses.
  static const HttpClient client(true);
  if (!jar_.empty()) {
    std::string cookies;
    for (const auto& [name, value] : jar_) {
      // Two cookies are joined as "a=1; b=2", in name order because jar_ is a map.
      if (!cookies.empty()) cookies += "; ";
      cookies += name + "=" + value;
    }
    headers.emplace_back("Cookie", cookies);
  }
  OutboundRequest request;
  request.method = method;
  request.url = base_url_ + path;
  request.headers = std::move(headers);
  request.body = body;
  request.total_timeout_ms = 30000;
  OutboundResponse r = client.send(request);
  for (const auto& [name, value] : r.headers) {
    // The comparison is exact, so it relies on response header names being in lower case.
    if (name != "set-cookie") continue;
    // "vornic_session=abc; Path=/" is cut to "vornic_session=abc". The split at the first '=' lets
    // the value itself contain further ones.
    std::string_view pair = std::string_view(value).substr(0, value.find(';'));
    size_t eq = pair.find('=');
    if (eq == std::string_view::npos) continue;
    std::string cname(trim(pair.substr(0, eq)));
    std::string cvalue(trim(pair.substr(eq + 1)));
    std::string lower = to_lower(value);
    // An empty value or Max-Age=0 is how a server deletes a cookie. Path, Domain and Expires are
    // not looked at, so a stored cookie goes with every later request.
    if (cvalue.empty() || lower.find("max-age=0") != std::string::npos) {
      jar_.erase(cname);
    } else {
      jar_[cname] = cvalue;
    }
  }
  return TestResponse{r.status, r.body, r.headers};
}

std::string TestClient::cookie(const std::string& name) const {
  auto it = jar_.find(name);
  // The jar keeps the encoded form so that it is sent back as received; decoding happens just for
  // the test's eyes.
  return it == jar_.end() ? std::string() : uri_decode(it->second);
}

Settings test_settings(const fs::path& directory) {
  Settings s;
  s.port = 0;
  s.bind_address = "127.0.0.1";
  s.db_path = (directory / "vornic.db").string();
  // The secrets are fixed, so a test holding these settings can sign values that the service
  // accepts.
  s.session_secret = "test-session-secret-0123456789abcdef";
  s.cron_secret = "test-cron-secret-0123456789abcdefgh";
  s.admin_session_secret = "test-admin-secret-0123456789abcdefg";
  s.arattai_credentials_key = "test-credentials-key-0123456789abcd";
  s.password_salt = "test-salt";
  s.public_app_url = "http://app.vornic.test";
  s.allow_private_peers = true;
  s.handler_threads = 8;
  s.io_threads = 2;
  return s;
}

void ServiceFixture::SetUp() {
  log::set_quiet(true);
  std::string pattern = (fs::temp_directory_path() / "vornic-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so it needs a writable buffer.
  char* made = mkdtemp(pattern.data());
  // A failure here ends SetUp early, yet gtest still calls TearDown, which is why that checks
  // server_ before stopping it.
  ASSERT_NE(made, nullptr);
  directory = made;
  settings = test_settings(directory);
  configure(settings);
  start();
}

void ServiceFixture::start() {
  {
    // The block closes this connection before the server starts. restart() comes through here too,
    // so bootstrap_store also runs on a store that already holds data.
    store::Db setup(settings.db_path, settings.db_synchronous);
    store::bootstrap_store(setup);
  }
  http_ = std::make_unique<HttpClient>(settings.allow_private_peers);
  router_ = std::make_unique<http::Router>(http::route_table());
  // The server is handed the client and router, so they are built first; restart() destroys the
  // old server before they are replaced.
  server_ = std::make_unique<http::Server>(settings, clock, *http_, *router_);
  server_->start(settings.bind_address, 0);
  // The port can change on a restart, so api is rebuilt with an empty jar. Clients made earlier
  // keep the old address.
  api = client();
}

void ServiceFixture::restart() {
  server_->stop(5);
  server_.reset();
  start();
}

void ServiceFixture::TearDown() {
  if (server_) server_->stop(5);
  server_.reset();
  db_.reset();
  std::error_code ec;
  // With the error_code overload a failed cleanup does not throw.
  fs::remove_all(directory, ec);
}

std::string ServiceFixture::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(server_->port()) + path;
}

store::Db& ServiceFixture::db() {
  // Opened on first use, when start() has already prepared the file. It stays open across
  // restart(), since the path is the same.
  if (!db_) db_ = std::make_unique<store::Db>(settings.db_path, settings.db_synchronous);
  return *db_;
}

}  // namespace vornic::testing
