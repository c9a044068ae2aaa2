#pragma once
// Starts the real service in-process on an ephemeral loopback port with a fresh store file.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/http_client.h"
#include "core/json.h"
#include "core/settings.h"
#include "core/time.h"
#include "http/router.h"
#include "http/server.h"
#include "store/db.h"

namespace vornic::testing {

struct TestResponse {
  long status = 0;
  std::string body;
  HeaderList headers;
  std::string header(std::string_view name) const;
  // The body as JSON (null when it is not JSON).
  Json json() const;
};

// A caller with its own cookie jar, like one browser.
class TestClient {
 public:
  explicit TestClient(std::string base_url) : base_url_(std::move(base_url)) {}

  TestResponse get(const std::string& path, const HeaderList& headers = {});
  TestResponse del(const std::string& path, const HeaderList& headers = {});
  TestResponse post(const std::string& path, const Json& body, const HeaderList& headers = {});
  TestResponse put(const std::string& path, const Json& body, const HeaderList& headers = {});
  TestResponse patch(const std::string& path, const Json& body, const HeaderList& headers = {});
  // Any method with a raw body.
  TestResponse send(const std::string& method, const std::string& path, const std::string& body,
                    HeaderList headers = {});

  std::string cookie(const std::string& name) const;
  void set_cookie(const std::string& name, const std::string& value) { jar_[name] = value; }
  void clear_cookies() { jar_.clear(); }
  const std::string& base_url() const { return base_url_; }

 private:
  std::string base_url_;
  std::map<std::string, std::string> jar_;  // raw (still percent-encoded) values
};

// The settings every service test starts from: secrets set, loopback peers allowed.
Settings test_settings(const std::filesystem::path& directory);

class ServiceFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Adjusts the settings before the service starts.
  virtual void configure(Settings& settings) {}

  // Restarts the service with the same store (for example after changing settings).
  void restart();

  std::string url(const std::string& path) const;
  TestClient client() const { return TestClient(url("")); }
  // A connection of the test's own to the service's store.
  store::Db& db();

  Settings settings;
  std::filesystem::path directory;
  ManualClock clock{Clock().now_ms()};
  TestClient api{""};

 private:
  void start();
  std::unique_ptr<HttpClient> http_;
  std::unique_ptr<http::Router> router_;
  std::unique_ptr<http::Server> server_;
  std::unique_ptr<store::Db> db_;
};

}  // namespace vornic::testing
