// The Arattai client on the wire: what a fake Arattai receives for every send, how answers become
// results, phone formatting, and the OAuth calls against a fake accounts server.
#include <gtest/gtest.h>

#include <algorithm>
#include "arattai/client.h"
#include "core/errors.h"
#include "core/settings.h"

#include "core/text.h"
#include "support/fake_peer.h"

namespace vornic::testing {
namespace {

using arattai::ArattaiClient;
using arattai::Recipient;

// The order of the members matters: `client` is built from `http` and from the peer's origin, so
// both must be declared before it. GoogleTest builds a new fixture for every test, so recorded
// requests and scripted answers don't carry over from one test to the next.
class ArattaiWire : public ::testing::Test {
 protected:
  FakePeer peer;
  HttpClient http{true};
  // The base URL ends in two slashes on purpose: the tests expect paths such as
  // "/api/v1/messages", so the client has to strip them before it adds its own path.
  ArattaiClient client{http, "cmp_77", "tok-abc", peer.origin() + "/api/v1//", "bn_5"};

  // Returns the single request recorded for this method and path. The count is checked with
  // EXPECT, since ASSERT can't be used in a function that returns a value. When nothing arrived,
  // an empty record goes back, so the caller's checks fail instead of reading the front of an
  // empty list.
  RecordedRequest only(const std::string& method, const std::string& path) {
    auto got = peer.requests(method, path);
    EXPECT_EQ(got.size(), 1u) << method << " " << path;
    return got.empty() ? RecordedRequest{} : got.front();
  }
};

// Each case names a send, the path it must reach and the whole JSON body. Bodies are compared for
// equality, so a surplus key, such as an empty caption, fails just as a missing one does. No
// answer is scripted, so the peer's default reply has to count as success.
TEST_F(ArattaiWire, EverySendPostsItsExactBodyWithTheClientHeaders) {
  struct Case {
    const char* name;
    std::function<arattai::ArattaiResult()> send;
    const char* path;
    Json body;
  };
  // A `to` without a plus sign goes out as `user_id`; the one below, with a plus sign, goes out as
  // `phone_number`.
  Recipient digits{"919876543210"};
  Recipient phone{"+919876543210"};
  std::vector<Case> cases = {
      {"text to digits",
       [&] { return client.send_text_message(digits, "Hello"); },
       "/api/v1/messages",
       {{"category", "display"},
        {"type", "text"},
        {"content", {{"body", "Hello"}}},
        {"user_id", "919876543210"}}},
      {"image with caption",
       [&] { return client.send_media_message(phone, "IMAGE", "https://cdn.test/a.png", "Look"); },
       "/api/v1/messages",
       {{"category", "display"},
        {"type", "image"},
        {"content", {{"link", "https://cdn.test/a.png"}, {"caption", "Look"}}},
        {"phone_number", "+919876543210"}}},
      {"document without caption",
       [&] { return client.send_media_message(phone, "document", "https://cdn.test/a.pdf"); },
       "/api/v1/messages",
       {{"category", "display"},
        {"type", "document"},
        {"content", {{"link", "https://cdn.test/a.pdf"}}},
        {"phone_number", "+919876543210"}}},
      {"location",
       [&] {
         // Coordinates are sent as text, 12.5 as "12.5", and the empty last field leaves no key in
         // the body.
         return client.send_location_message(phone, {12.5, 77.25, "Shop", ""});
       },
       "/api/v1/messages",
       {{"category", "display"},
        {"type", "location"},
        {"content", {{"latitude", "12.5"}, {"longitude", "77.25"}, {"name", "Shop"}}},
        {"phone_number", "+919876543210"}}},
      {"quick reply",
       [&] {
         // Covers three forms of option. A plain string takes its position as id, here 1; an
         // object keeps its numeric id 7 and has its title trimmed from " No " to "No"; the id "x"
         // is not a number, so the third falls back to its position 3 and the label "Option 3".
         return client.send_quick_reply_message(
             phone, "Pick one",
             Json::array({"Yes", {{"id", 7}, {"title", " No "}}, {{"id", "x"}}}));
       },
       "/api/v1/messages",
       {{"category", "input"},
        {"type", "quick_reply"},
        {"content",
         {{"body", "Pick one"},
          {"options", Json::array({{{"id", 1}, {"label", "Yes"}},
                                   {{"id", 7}, {"label", "No"}},
                                   {{"id", 3}, {"label", "Option 3"}}})}}},
        {"phone_number", "+919876543210"}}},
      {"mini-app with defaults",
       [&] {
         // Of the empty fields, the button text gets the default "Open App", and nothing else is
         // added to the content.
         return client.send_mini_app_message(phone, {"Menu", "", "", "https://app.test"});
       },
       "/api/v1/messages",
       {{"category", "miniapp"},
        {"type", "miniapp"},
        {"content", {{"title", "Menu"}, {"button_text", "Open App"}, {"url", "https://app.test"}}},
        {"phone_number", "+919876543210"}}},
      {"template to digits",
       [&] {
         return client.send_template_message(
             {"919876543210", "", "order_update", "ta", Json::array({{{"type", "body"}}})});
       },
       "/api/v1/messages",
       {{"recipient", "919876543210"},
        {"type", "template"},
        {"template",
         {{"name", "order_update"},
          {"language", {{"code", "ta"}}},
          {"components", Json::array({{{"type", "body"}}})}}},
        {"user_id", "919876543210"}}},
      {"template to a phone, defaults",
       [&] {
         // An empty language becomes "en" and null components become an empty array, so both keys
         // are still present.
         return client.send_template_message({"+14155550199", "", "hello", "", nullptr});
       },
       "/api/v1/messages",
       {{"recipient", "+14155550199"},
        {"type", "template"},
        {"template",
         {{"name", "hello"}, {"language", {{"code", "en"}}}, {"components", Json::array()}}},
        {"phone_number", "+14155550199"}}},
      {"outbound template, promotion",
       [&] {
         // The ten digits without a country code get "+91-" in front. The numeric user id is sent
         // along with the phone number, while the empty code leaves `authentication_code` out.
         return client.send_outbound_template(
             {"tpl_9", "9876543210", "promotion", "", {{"1", "Asha"}}, "5551234", ""});
       },
       "/api/v1/promotions",
       {{"id", "tpl_9"},
        {"phone_number", "+91-9876543210"},
        {"language", "en"},
        {"variables", {{"1", "Asha"}}},
        {"user_id", "5551234"}}},
      {"outbound template, authentication with code, placeholder user",
       [&] {
         // "usr_abc" is a placeholder id, so no `user_id` may appear. The category matches
         // whatever its letter case, and null variables are sent as an empty object.
         return client.send_outbound_template(
             {"tpl_1", "+14155550199", "Authentication", "hi", nullptr, "usr_abc", "482910"});
       },
       "/api/v1/authentications",
       {{"id", "tpl_1"},
        {"phone_number", "+1-4155550199"},
        {"language", "hi"},
        {"variables", Json::object()},
        {"authentication_code", "482910"}}},
  };
  for (const auto& c : cases) {
    // Most cases post to the same path, so without clearing, the second case would find two
    // requests in `only` and fail.
    peer.clear();
    auto result = c.send();
    EXPECT_TRUE(result.success) << c.name;
    auto r = only("POST", c.path);
    EXPECT_EQ(r.json(), c.body) << c.name << ": " << r.body;
    EXPECT_EQ(r.header("content-type"), "application/json") << c.name;
    EXPECT_EQ(r.header("authorization"), "Bearer tok-abc") << c.name;
    EXPECT_EQ(r.header("arattai-companyid"), "cmp_77") << c.name;
    EXPECT_EQ(r.header("arattai-businessnumberid"), "bn_5") << c.name;
  }
}

// Shows which field wins. An explicit user id beats a phone number in `to` ("u_42"), an explicit
// phone number beats `to` when the user id is empty, and a "usr_" placeholder is passed over in
// favour of the phone number.
TEST_F(ArattaiWire, RecipientRuleAndPlaceholderIds) {
  struct Case {
    Recipient to;
    Json expected;  // the recipient keys of the body
  } cases[] = {
      {{"919876543210"}, {{"user_id", "919876543210"}}},
      {{"+919876543210"}, {{"phone_number", "+919876543210"}}},
      {{"+919876543210", "u_42"}, {{"user_id", "u_42"}}},
      {{"ignored", "", "+447700900123"}, {{"phone_number", "+447700900123"}}},
      {{"usr_k2j9x0a", "usr_k2j9x0a", "+919876543210"}, {{"phone_number", "+919876543210"}}},
  };
  for (const auto& c : cases) {
    Json body = Json::object();
    arattai::add_recipient(body, c.to);
    EXPECT_EQ(body, c.expected) << c.to.to;
  }
  // A placeholder with no phone number is never sent.
  auto result = client.send_text_message({"usr_k2j9x0a", "usr_k2j9x0a"}, "Hi");
  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.error->code, "NO_RECIPIENT");
  // `add_recipient` only fills a body, so an empty record shows that the refused send stopped
  // before the network.
  EXPECT_TRUE(peer.requests().empty());
}

// Letter case is ignored, and an empty or unknown category such as "marketing" falls back to
// "/transactions".
TEST_F(ArattaiWire, OutboundTemplatePathByCategory) {
  for (auto [category, path] :
       std::vector<std::pair<const char*, const char*>>{{"", "/transactions"},
                                                        {"transactional", "/transactions"},
                                                        {"PROMOTIONAL", "/promotions"},
                                                        {"Promotion", "/promotions"},
                                                        {"authentication", "/authentications"},
                                                        {"marketing", "/transactions"}}) {
    EXPECT_EQ(arattai::outbound_template_path(category), path) << category;
  }
}

// Ten bare digits are taken as an Indian number even if they could be read otherwise: "5123456789"
// becomes "+91-5123456789". Longer input is split at a known code of one to three digits, so
// "971501234567" gives "+971-501234567". Too short a number, or one with a hyphen but no plus
// sign, comes back unchanged.
TEST(FormatTemplatePhoneNumber, SplitsAtTheCountryCode) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"9876543210", "+91-9876543210"},
      {"+14155550199", "+1-4155550199"},
      {"+91-9876543210", "+91-9876543210"},
      {"44-7700900123", "44-7700900123"},
      {" +91 98765 43210 ", "+91-9876543210"},
      {"12345", "12345"},
      {"+4915112345678", "+49-15112345678"},
      {"919876543210", "+91-9876543210"},
      {"14155550199", "+1-4155550199"},
      {"5123456789", "+91-5123456789"},
      {"+971501234567", "+971-501234567"},  // three-digit code
      {"+79161234567", "+7-9161234567"},    // one-digit code
      {"+353871234567", "+353-871234567"},  // three-digit code
      {"+(44) 7700-900123", "+44-7700900123"},
      {"971501234567", "+971-501234567"},
  };
  for (const auto& c : cases) EXPECT_EQ(arattai::format_template_phone_number(c.in), c.out) << c.in;
}

// The id may be a number and is then turned into text, and `ack_key` inside `data` beats both
// other ids. A 200 answer that isn't JSON is still a success, only without id and data.
TEST_F(ArattaiWire, ResultRecordFromAnswers) {
  struct Case {
    const char* name;
    ScriptedAnswer answer;
    bool success;
    std::optional<std::string> message_id;
    Json code;
    std::string message;
  } cases[] = {
      {"ack key in data wins",
       {200, R"({"id":"i","data":{"ack_key":"ak1","id":"d"}})"},
       true,
       "ak1",
       nullptr,
       ""},
      {"numeric message id", {201, R"({"message_id":12345})"}, true, "12345", nullptr, ""},
      {"result id last", {200, R"({"result":{"id":"r9"}})"}, true, "r9", nullptr, ""},
      {"not JSON", {200, "accepted", "text/plain"}, true, std::nullopt, nullptr, ""},
      {"body message",
       {400, R"({"message":"Invalid recipient"})"},
       false,
       std::nullopt,
       400,
       "Invalid recipient"},
      {"body error",
       {422, R"({"error":"bad template"})"},
       false,
       std::nullopt,
       422,
       "bad template"},
      {"status text",
       {503, "down", "text/plain"},
       false,
       std::nullopt,
       503,
       "Arattai API error: Service Unavailable"},
  };
  for (const auto& c : cases) {
    // Scripts the same route again for every case, so the newest answer has to replace the one
    // before.
    peer.on("POST", "/api/v1/messages", c.answer);
    auto r = client.send_text_message({"+15550100"}, "x");
    EXPECT_EQ(r.success, c.success) << c.name;
    EXPECT_EQ(r.messageId, c.message_id) << c.name;
    if (c.success) {
      EXPECT_FALSE(r.error) << c.name;
      if (std::string(c.name) == "not JSON") EXPECT_TRUE(r.data.is_null());
    } else {
      // ASSERT is needed because the next lines read through `error`; a failure here ends the test
      // with the remaining cases not run.
      ASSERT_TRUE(r.error) << c.name;
      EXPECT_EQ(r.error->code, c.code) << c.name;
      // The text comes from the body's `message`, then its `error`, and only then from the HTTP
      // status, as in "Service Unavailable" for 503.
      EXPECT_EQ(r.error->message, c.message) << c.name;
    }
  }
}

TEST(ArattaiClientFailures, NetworkAndMissingSetting) {
  HttpClient http{true};
  // Relies on nothing listening on port 1 of the local machine, so the connection itself fails.
  // The code is then a word, where an HTTP failure gives the numeric status.
  ArattaiClient unreachable(http, "c", "t", "http://127.0.0.1:1/api/v1");
  auto r = unreachable.send_text_message({"+15550100"}, "x");
  EXPECT_FALSE(r.success);
  EXPECT_EQ(r.error->code, "NETWORK_ERROR");
  EXPECT_FALSE(r.error->message.empty());
  EXPECT_TRUE(r.error->details.is_null());

  Settings unset;
  // Building a client from unset settings must not throw; the problem shows up as a result when a
  // call is made. `require_api_base_url` below is the variant that throws at once.
  ArattaiClient unconfigured(http, "c", "t", arattai::api_base_url(unset));
  auto u = unconfigured.get_templates();
  EXPECT_EQ(u.error->code, "NOT_CONFIGURED");
  EXPECT_NE(u.error->message.find("ARATTAI_API_URL"), std::string::npos);
  try {
    arattai::require_api_base_url(unset);
    ADD_FAILURE() << "no error for a missing ARATTAI_API_URL";
  } catch (const Unavailable& e) {
    EXPECT_NE(e.sentence.find("ARATTAI_API_URL"), std::string::npos);
  }
  Settings set;
  set.arattai_api_url = "https://api.arattai.test/";
  EXPECT_EQ(arattai::api_base_url(set), "https://api.arattai.test/api/v1");
}

TEST_F(ArattaiWire, BusinessNumbersFallBackAndDirectCallsCarryTheGatewayAgent) {
  // An empty list from the first spelling of the path is enough to make the client try the second
  // one.
  peer.on("GET", "/api/v1/businessnumbers", 200, Json::array());
  peer.on("GET", "/api/v1/business-numbers", 200, {{"data", {{{"id", "bn_1"}}}}});
  auto numbers = client.get_business_numbers();
  EXPECT_TRUE(numbers.success);
  EXPECT_EQ(peer.requests("GET", "/api/v1/business-numbers").size(), 1u);

  peer.clear();
  // The path is given without a leading slash here and with one in the PATCH below; both must land
  // under "/api/v1/". With no body, no content type is sent.
  client.direct("GET", "businesses");
  auto get = only("GET", "/api/v1/businesses");
  EXPECT_EQ(get.header("user-agent"), "Vornic-Arattai-Gateway/1.0");
  EXPECT_EQ(get.header("content-type"), "");
  EXPECT_EQ(get.header("arattai-businessnumberid"), "");
  client.direct("PATCH", "/businessnumbers/bn_1", Json{{"description", "d"}});
  EXPECT_EQ(only("PATCH", "/api/v1/businessnumbers/bn_1").header("content-type"),
            "application/json");

  // Caller headers go out unless the client's own overwrite them.
  peer.clear();
  client.request("/templates", {"GET", std::nullopt, {{"X-Trace", "1"}, {"Authorization", "x"}}});
  auto t = only("GET", "/api/v1/templates");
  EXPECT_EQ(t.header("x-trace"), "1");
  EXPECT_EQ(t.header("authorization"), "Bearer tok-abc");
}

TEST(ArattaiLists, AcceptEveryListShape) {
  Json one = {{"id", "b1"}};
  struct Case {
    Json body;
    size_t size;
  } cases[] = {{Json::array({one, one}), 2},
               {{{"data", Json::array({one})}}, 1},
               {{{"businesses", Json::array({one})}}, 1},
               {one, 1},
               {{{"data", one}}, 1},
               {{{"other", 1}}, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(arattai::list_from_body(c.body, {"businesses"}, true).size(), c.size) << c.body;
  }
}

// --- OAuth --------------------------------------------------------------------------------------

class ArattaiOAuth : public ::testing::Test {
 protected:
  FakePeer accounts;
  HttpClient http{true};
  // The initialiser reads `accounts`, so that member must stay declared above this one. The
  // trailing slash checks that the address is joined without a double slash.
  Settings settings = [this] {
    Settings s;
    s.arattai_accounts_url = accounts.origin() + "/";
    return s;
  }();
};

TEST_F(ArattaiOAuth, AuthorizeUrlHasItsParametersInOrder) {
  std::string url = arattai::build_authorize_url("https://accounts.test/", " ArattaiBusiness.c1 ",
                                                 "https://app.test/settings/arattai", "st.1",
                                                 "ArattaiBusiness.messages.CREATE");
  EXPECT_EQ(url,
            "https://accounts.test/oauth/v2/auth?response_type=code&client_id=ArattaiBusiness.c1"
            "&scope=ArattaiBusiness.messages.CREATE&redirect_uri=https%3A%2F%2Fapp.test%2Fsettings"
            "%2Farattai&access_type=offline&tenant=arattaibusiness&state=st.1");
  std::string defaults = arattai::build_authorize_url("https://accounts.test", "c", "r");
  EXPECT_EQ(defaults.find("&state="), std::string::npos);
  const std::string& scopes = arattai::default_arattai_scopes();
  // Scopes are separated by commas, so 26 commas mean 27 scopes.
  EXPECT_EQ(std::count(scopes.begin(), scopes.end(), ',') + 1, 27);
  EXPECT_TRUE(scopes.starts_with("ArattaiBusiness.messages.CREATE,ArattaiBusiness.miniapps.READ"));
  EXPECT_TRUE(scopes.ends_with("ArattaiBusiness.webhooks.UPDATE,ArattaiBusiness.webhooks.DELETE"));
  EXPECT_NE(defaults.find("scope=" + uri_component_encode(scopes)), std::string::npos);
}

TEST_F(ArattaiOAuth, ExchangeAndRefreshPostTrimmedForms) {
  accounts.on("POST", "/oauth/v2/token", 200,
              {{"access_token", "at1"}, {"refresh_token", "rt1"}, {"expires_in", 3600}});
  Json token = arattai::exchange_authorization_code(http, settings, " code 1 ", "cid ", " sec",
                                                    "https://app.test/settings/arattai");
  EXPECT_EQ(token["access_token"], "at1");
  arattai::refresh_access_token(http, settings, "rt1", "cid", "sec");
  auto got = accounts.requests("POST", "/oauth/v2/token");
  // Must stop the test on a wrong count, since both entries are read by index below. The blank
  // inside " code 1 " survives the trimming and is sent as "%20", not as a plus sign.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].header("content-type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(got[0].body,
            "grant_type=authorization_code&code=code%201&client_id=cid&client_secret=sec"
            "&redirect_uri=https%3A%2F%2Fapp.test%2Fsettings%2Farattai");
  EXPECT_EQ(got[1].body,
            "grant_type=refresh_token&refresh_token=rt1&client_id=cid&client_secret=sec");
}

// An `error` in the body raises even with status 200. `message` is preferred to `error`, and a
// body that isn't JSON gives a sentence with the HTTP status that names the failed step.
TEST_F(ArattaiOAuth, FailuresRaiseTheAccountsServerSentence) {
  struct Case {
    ScriptedAnswer answer;
    const char* exchange;
    const char* refresh;
  } cases[] = {
      {{400, R"({"error":"invalid_code","message":"Code expired"})"},
       "Code expired",
       "Code expired"},
      {{200, R"({"error":"invalid_client"})"}, "invalid_client", "invalid_client"},
      {{500, "oops", "text/plain"},
       "Arattai token exchange failed (HTTP 500)",
       "Arattai token refresh failed (HTTP 500)"},
  };
  for (const auto& c : cases) {
    // One scripted answer serves both calls below, so it has to stay in place after the first.
    accounts.on("POST", "/oauth/v2/token", c.answer);
    try {
      arattai::exchange_authorization_code(http, settings, "c", "i", "s", "r");
      ADD_FAILURE() << c.exchange;
    } catch (const arattai::ArattaiOAuthError& e) {
      EXPECT_STREQ(e.what(), c.exchange);
    }
    try {
      arattai::refresh_access_token(http, settings, "rt", "i", "s");
      ADD_FAILURE() << c.refresh;
    } catch (const arattai::ArattaiOAuthError& e) {
      EXPECT_STREQ(e.what(), c.refresh);
    }
  }
  Settings unset;
  // A missing accounts address raises `Unavailable`, not `ArattaiOAuthError`, so callers can tell
  // a missing setting from a refusal by the server.
  EXPECT_THROW(arattai::refresh_access_token(http, unset, "rt", "i", "s"), Unavailable);
}

}  // namespace
}  // namespace vornic::testing
