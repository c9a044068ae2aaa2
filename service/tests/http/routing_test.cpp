// Routing rules: paths to routes, segments, trailing slashes, automatic HEAD/OPTIONS/405, and the
// static files outside the service's prefixes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "http/router.h"
#include "support/service_fixture.h"

namespace vornic::testing {
namespace {

// Checks how a request path finds its route, at two levels. The Router tests match against a small
// table whose handlers do nothing, so they cover only matching and the Allow header. The later
// tests send requests through the service: RoutingThroughServer gives it a small static tree,
// while the last two use the plain fixture for real API routes and for a service without that
// tree.
http::Response noop(http::Context&) {
  return http::Response::empty(204);
}

// The order of the entries matters, because the Allow test picks the team and messages routes by
// index.
const std::vector<http::Route>& sample_routes() {
  static const std::vector<http::Route> routes = {
      {"/api/team", {{"GET", noop, "t", ""}, {"POST", noop, "t", ""}, {"DELETE", noop, "t", ""}}},
      {"/api/conversations/{id}/messages", {{"GET", noop, "t", ""}}},
      {"/api/files/{path...}", {{"GET", noop, "t", ""}}},
  };
  return routes;
}

// A literal must equal the whole segment, so /api/teams misses /api/team. {id} takes exactly one
// non-empty segment, which rules out both "//" and "a/b". {path...} takes the rest, slashes
// included, but needs at least one segment.
TEST(Router, MatchesLiteralDynamicAndRemainderSegments) {
  http::Router router(sample_routes());
  struct Case {
    const char* path;
    const char* pattern;  // nullptr: no match
    const char* param;
    const char* value;
  } cases[] = {
      {"/api/team", "/api/team", nullptr, nullptr},
      {"/api/teams", nullptr, nullptr, nullptr},
      {"/api/conversations/conv_1/messages", "/api/conversations/{id}/messages", "id", "conv_1"},
      {"/api/conversations//messages", nullptr, nullptr, nullptr},
      {"/api/conversations/a/b/messages", nullptr, nullptr, nullptr},
      {"/api/files/tenants/ws_1/media/a.png", "/api/files/{path...}", "path",
       "tenants/ws_1/media/a.png"},
      {"/api/files", nullptr, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    auto m = router.match(c.path);
    if (!c.pattern) {
      EXPECT_EQ(m.route, nullptr) << c.path;
      continue;
    }
    // A fatal check, because the next lines dereference the route.
    ASSERT_NE(m.route, nullptr) << c.path;
    EXPECT_EQ(m.route->pattern, c.pattern);
    if (c.param) EXPECT_EQ(m.params[c.param], c.value);
  }
}

// HEAD and OPTIONS appear in the header although the table registers neither, and the result is
// sorted whatever the order of registration.
TEST(Router, AllowListsSortedMethodsWithHeadAndOptions) {
  EXPECT_EQ(http::allow_header(sample_routes()[0]), "DELETE, GET, HEAD, OPTIONS, POST");
  EXPECT_EQ(http::allow_header(sample_routes()[1]), "GET, HEAD, OPTIONS");
}

class RoutingThroughServer : public ServiceFixture {
 protected:
  // The static tree sits beside the test's database file, and the file names written here are the
  // ones the requests below ask for.
  void configure(Settings& s) override {
    static_root = std::filesystem::path(s.db_path).parent_path() / "static";
    std::filesystem::create_directories(static_root / "assets");
    std::ofstream(static_root / "index.html") << "<html>console</html>";
    std::ofstream(static_root / "login.html") << "<html>login</html>";
    std::ofstream(static_root / "assets" / "index-Ab12Cd34.js") << "console.log(1)";
    std::ofstream(static_root / "robots.txt") << "User-agent: *";
    s.static_dir = static_root.string();
  }
  std::filesystem::path static_root;
};

TEST_F(RoutingThroughServer, TrailingSlashRedirectsPermanently) {
  // The redirect drops the slash but keeps the query. Status 308 also obliges clients to repeat
  // the same method and body.
  auto r = api.get("/api/health/?x=1");
  EXPECT_EQ(r.status, 308);
  EXPECT_EQ(r.header("location"), "/api/health?x=1");
  EXPECT_EQ(api.get("/login/").header("location"), "/login");
}

TEST_F(RoutingThroughServer, AutomaticMethods) {
  auto options = api.send("OPTIONS", "/api/health", "");
  EXPECT_EQ(options.status, 204);
  EXPECT_EQ(options.header("allow"), "GET, HEAD, OPTIONS");

  auto head = api.send("HEAD", "/api/health", "");
  EXPECT_EQ(head.status, 200);
  EXPECT_TRUE(head.body.empty());

  // The path exists but has no PATCH handler, so the answer is 405 with no body; an unknown API
  // path below gets a JSON 404 instead.
  auto patch = api.send("PATCH", "/api/health", "{}");
  EXPECT_EQ(patch.status, 405);
  EXPECT_TRUE(patch.body.empty());

  auto unknown = api.get("/api/no-such-route");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.json()["success"], false);
}

TEST_F(RoutingThroughServer, ServesConsoleFiles) {
  auto asset = api.get("/assets/index-Ab12Cd34.js");
  EXPECT_EQ(asset.status, 200);
  // 31536000 seconds is 365 days. Such a lifetime suits a file whose name changes with its
  // content.
  EXPECT_EQ(asset.header("cache-control"), "public,max-age=31536000,immutable");
  EXPECT_NE(asset.header("content-type").find("text/javascript"), std::string::npos);

  EXPECT_EQ(api.get("/login").body, "<html>login</html>");
  EXPECT_EQ(api.get("/inbox").body, "<html>console</html>");  // console route: the app shell
  EXPECT_EQ(api.get("/").body, "<html>console</html>");
  EXPECT_EQ(api.get("/robots.txt").header("content-type"), "text/plain; charset=utf-8");
  // A missing asset must be a 404, not the app shell that /inbox receives, or a browser would load
  // HTML as a script.
  EXPECT_EQ(api.get("/assets/missing.js").status, 404);
  EXPECT_EQ(api.get("/../secrets.env").status, 404);
  // %2e is an encoded dot, so this is the same climb out of the static root as the line above,
  // written in escapes.
  EXPECT_EQ(api.get("/%2e%2e/%2e%2e/etc/passwd").status, 404);
}

TEST_F(ServiceFixture, RealRoutesFollowTheSameRules) {
  EXPECT_EQ(api.get("/api/team/").header("location"), "/api/team");
  EXPECT_EQ(api.send("OPTIONS", "/api/team", "").header("allow"),
            "DELETE, GET, HEAD, OPTIONS, POST");
  // A body that is not JSON counts as no body: the route's own "required" answer, never a 500.
  auto r = api.send("POST", "/api/auth/login", "{not json", {{"Content-Type", "application/json"}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.json()["success"], false);
}

TEST_F(ServiceFixture, MissingStaticDirectoryAnswersPlainNotFound) {
  // No static tree is set up here, so the page that RoutingThroughServer serves is a plain-text
  // 404, not the JSON one of the API.
  auto r = api.get("/login");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.header("content-type"), "text/plain; charset=utf-8");
}

}  // namespace
}  // namespace vornic::testing
