// The brand profile: its vocabularies, reading and partial saving through the real service, the
// push to the workspace's business number and the pull from a fake Arattai.
#include <gtest/gtest.h>

#include "core/crypto.h"
#include "integrations/brand_sync.h"
#include "integrations/brand_vocabulary.h"
#include "support/fake_peer.h"
#include "support/service_fixture.h"
#include "support/tenant_factory.h"

namespace vornic::testing {
namespace {

using integrations::normalize_business_category;
using integrations::normalize_time_zone_label;

// Checks brand profiles from the vocabulary functions up to the HTTP routes. The first two tests
// feed tables of input straight to the normalisers. BrandRoutes then signs in a workspace owner
// and saves, reads and syncs through the API, while a FakePeer plays Arattai, both scripting its
// answers and recording the requests it receives. A typical test connects credentials, scripts the
// peer, saves or syncs, and then reads the profile back or counts rows. BrandLogoGuard repeats
// that set-up with private peers forbidden.
const std::string kIndia =
    "UTC+05:30 (India Standard Time — New Delhi, Mumbai, Kolkata, Chennai, Bengaluru, Colombo)";
const std::string kGreenwich =
    "UTC+00:00 (Greenwich Mean Time / UTC — London, Dublin, Lisbon, Accra, Reykjavik)";
const std::string kCentralEurope =
    "UTC+01:00 (Central European Time — Berlin, Paris, Rome, Madrid, Amsterdam, Lagos)";

// The order of the rules decides the result. A full label wins first whatever its case: the first
// Kolkata input contains both "ist" and "utc" but comes back as its own label. Keyword groups come
// next, then text contained in a label, as with "kathmandu". Anything else is returned trimmed,
// and blank input stays empty.
TEST(BrandVocabulary, TimeZoneLabels) {
  // Adding or removing a label means changing this count as well.
  EXPECT_EQ(integrations::business_time_zone_labels().size(), 39u);
  struct Case {
    const char* input;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"   ", ""},
      {"asia/kolkata (ist • utc+05:30)", "Asia/Kolkata (IST • UTC+05:30)"},
      {"Asia/Calcutta", kIndia},
      {"Europe/Berlin", kCentralEurope},
      {"UTC+04:00", kGreenwich},  // the "utc" group comes before any offset
      {"Asia/Istanbul", kIndia},  // "ist"
      {"America/New_York", "UTC-05:00 (Eastern Time — New York, Toronto, Miami, Bogota, Lima)"},
      {"Australia/Sydney",
       "UTC+10:00 (Australian Eastern Time — Sydney, Melbourne, Brisbane, Vladivostok, Guam)"},
      {"kathmandu", "UTC+05:45 (Nepal Time — Kathmandu)"},  // contained in a label
      {"  Mars/Olympus Mons ", "Mars/Olympus Mons"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_time_zone_label(c.input), c.expected) << c.input;
}

// An exact name matches without regard to case, and an underscore counts as a space. After that,
// keywords match anywhere in the text and the earlier group wins, so reordering the groups changes
// these answers. Text that matches nothing is trimmed and capitalised, also after a hyphen, while
// its inner double space is kept.
TEST(BrandVocabulary, Categories) {
  EXPECT_EQ(integrations::business_categories().size(), 33u);
  struct Case {
    const char* input;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"government & civic services", "Government & Civic Services"},
      {"software_company", "Software Company"},
      {"SaaS platform", "Software Company"},
      {"Property Management", "Marketing, Advertising & PR"},  // "pr" precedes real estate
      {"Dental Care", "Automotive & Mobility Services"},       // "car"
      {"Boutique Hotel", "Travel, Tourism & Hospitality"},
      {"quantum widgets", "Quantum Widgets"},
      {"  deep-sea  diving ", "Deep-Sea  Diving"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_business_category(c.input), c.expected) << c.input;
  }
}

class BrandRoutes : public ServiceFixture {
 protected:
  // Being a member, the peer already exists when configure() asks for its origin.
  FakePeer arattai;
  TestTenant owner;

  void configure(Settings& s) override { s.arattai_api_url = arattai.origin(); }
  // The base set-up comes first, because creating the tenant uses the store and signing in uses
  // the API client.
  void SetUp() override {
    ServiceFixture::SetUp();
    owner = make_tenant(db(), settings, "owner@acme.test", "Acme Foods");
    sign_in(api, owner);
  }
  // Stores credentials through the real route. The phone number matters later: pushes and pulls
  // use it to pick the right business number from the peer's list. An empty token models keys
  // saved without one. A failed ASSERT leaves only this helper, and the calling test carries on.
  void connect(const std::string& access_token = "live-token-0123") {
    auto r = api.post("/api/arattai/credentials", {{"workspaceId", owner.workspace_id},
                                                   {"companyId", "cmp_42"},
                                                   {"accessToken", access_token},
                                                   {"phoneNumber", "+919876543210"},
                                                   {"businessName", "Acme Registered"}});
    ASSERT_EQ(r.status, 200) << r.body;
  }
  // Takes the body by value so that it can add the workspace id, which leaves callers to list just
  // the fields under test. It returns the whole answer, because some tests need arattaiSync and
  // not the profile.
  Json put(Json body, long status = 200) {
    body["workspaceId"] = owner.workspace_id;
    auto r = api.put("/api/brand", body);
    EXPECT_EQ(r.status, status) << r.body;
    return r.json();
  }
  // Unlike put() and sync(), this returns the profile itself, without the envelope around it.
  Json get() {
    auto r = api.get("/api/brand?workspaceId=" + owner.workspace_id);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json()["brandProfile"];
  }
  Json sync(long status = 200) {
    auto r = api.post("/api/brand/sync", {{"workspaceId", owner.workspace_id}});
    EXPECT_EQ(r.status, status) << r.body;
    return r.json();
  }
  // Reads the workspaces table directly, since a save or pull that carries a business name must
  // also rename the workspace.
  std::string workspace_name() {
    return *db().scalar_text("SELECT name FROM workspaces WHERE id = ?1", owner.workspace_id);
  }
  // Counts the rows of all workspaces, so zero shows that nothing was stored for anyone.
  int64_t profile_rows() { return *db().scalar_int("SELECT count(*) FROM brand_profiles"); }
};

TEST_F(BrandRoutes, ReadWithoutProfileSynthesisesOneWithoutStoringIt) {
  connect();
  Json p = get();
  // The names come from the workspace, not from the "Acme Registered" given with the credentials.
  EXPECT_EQ(p["businessName"], "Acme Foods");
  EXPECT_EQ(p["legalEntityName"], "Acme Foods");
  EXPECT_EQ(p["arattaiDisplayName"], "Acme Foods");
  // The handle is the workspace name in lower case without its space, behind an "@".
  EXPECT_EQ(p["handle"], "@acmefoods");
  // The credentials are the only source of this number, which is why the test connects first.
  EXPECT_EQ(p["supportPhone"], "+919876543210");
  EXPECT_EQ(p["allowPromotions"], true);
  EXPECT_TRUE(p["logoUrl"].is_null());
  EXPECT_EQ(p["coverImages"], Json::array());
  EXPECT_EQ(p["bio"], "");
  EXPECT_TRUE(p["id"].get<std::string>().rfind("brnd_", 0) == 0);
  // Guards against a read that quietly creates the profile it answers with.
  EXPECT_EQ(profile_rows(), 0);
}

TEST_F(BrandRoutes, SaveNormalisesEveryField) {
  // Each value needs some treatment or checks a default: padded text, a handle without "@", a
  // phone number sent as a JSON number, an empty logo and a blank cover image. Latitude,
  // longitude, the legal links and the display name are left out on purpose.
  Json saved = put({{"businessName", "  Acme Fresh Foods "},
                    {"legalEntityName", " Acme Fresh Foods Pvt Ltd "},
                    {"bio", "  Fresh groceries, delivered.  "},
                    {"category", "grocery_delivery"},
                    {"handle", "acmefresh"},
                    {"allowPromotions", false},
                    {"streetAddress", " 12 Market Road "},
                    {"city", "Chennai"},
                    {"country", "India"},
                    {"websiteUrl", "https://acme.test/"},
                    {"supportEmail", "help@acme.test"},
                    {"supportPhone", 919876543210},
                    {"timeZone", "Asia/Calcutta"},
                    {"logoUrl", ""},
                    {"coverImages", {"https://cdn.acme.test/cover.png", "  "}}})["brandProfile"];
  const Json expected = {{"businessName", "Acme Fresh Foods"},
                         {"legalEntityName", "Acme Fresh Foods Pvt Ltd"},
                         {"bio", "Fresh groceries, delivered."},
                         {"category", "Grocery, Supermarkets & FMCG"},
                         {"handle", "@acmefresh"},
                         {"allowPromotions", false},
                         {"streetAddress", "12 Market Road"},
                         {"city", "Chennai"},
                         {"country", "India"},
                         {"latitude", ""},
                         {"longitude", ""},
                         {"websiteUrl", "https://acme.test/"},
                         {"privacyUrl", "https://acme.test/privacy"},
                         {"termsUrl", "https://acme.test/terms"},
                         {"supportEmail", "help@acme.test"},
                         {"supportPhone", "919876543210"},
                         {"arattaiDisplayName", "Acme Fresh Foods"},
                         {"timeZone", kIndia},
                         {"logoUrl", nullptr},
                         {"coverImages", {"https://cdn.acme.test/cover.png"}}};
  Json read = get();
  // Both the save's answer and a later read are compared, so a value that is normalised in the
  // answer but stored raw would be caught.
  for (const auto& [key, value] : expected.items()) {
    EXPECT_EQ(saved[key], value) << key;
    EXPECT_EQ(read[key], value) << key;
  }
  EXPECT_EQ(read["id"], saved["id"]);
  EXPECT_FALSE(saved["updatedAt"].is_null());
  EXPECT_EQ(workspace_name(), "Acme Fresh Foods");
  EXPECT_EQ(profile_rows(), 1);
}

TEST_F(BrandRoutes, PartialSaveChangesOnlyWhatItIsGiven) {
  // The terms address is typed and on another host, while the privacy address is left to be
  // derived. That difference is what the website change below relies on.
  put({{"businessName", "Acme Foods"},
       {"bio", "Original bio"},
       {"category", "Food & Beverage / Restaurants & Cafes"},
       {"websiteUrl", "https://acme.test"},
       {"termsUrl", "https://legal.acme.test/terms"},
       {"supportEmail", "help@acme.test"},
       {"allowPromotions", false},
       {"coverImages", {"https://cdn.acme.test/a.png"}}});
  std::string id = get()["id"];

  Json p = put({{"bio", "New bio"}})["brandProfile"];
  // The same id shows that the second save updated the row and did not replace it.
  EXPECT_EQ(p["id"], id);
  EXPECT_EQ(p["bio"], "New bio");
  EXPECT_EQ(p["businessName"], "Acme Foods");
  EXPECT_EQ(p["category"], "Food & Beverage / Restaurants & Cafes");
  EXPECT_EQ(p["supportEmail"], "help@acme.test");
  EXPECT_EQ(p["allowPromotions"], false);
  EXPECT_EQ(p["coverImages"], Json({"https://cdn.acme.test/a.png"}));

  // A new website carries the derived privacy address along; a typed terms address stays.
  p = put({{"websiteUrl", "https://acmefoods.test/"}})["brandProfile"];
  EXPECT_EQ(p["privacyUrl"], "https://acmefoods.test/privacy");
  EXPECT_EQ(p["termsUrl"], "https://legal.acme.test/terms");

  // A new business name carries the display name that followed it; null clears a field.
  p = put({{"businessName", "Acme Market"}, {"bio", nullptr}})["brandProfile"];
  EXPECT_EQ(p["arattaiDisplayName"], "Acme Market");
  EXPECT_EQ(p["bio"], "");
  EXPECT_EQ(workspace_name(), "Acme Market");

  // A save without a business name leaves the workspace's name alone.
  db().execute("UPDATE workspaces SET name = 'Renamed Elsewhere' WHERE id = ?1",
               owner.workspace_id);
  // The name was changed behind the service's back, so a save that wrote its stored business name
  // again would show up here as "Acme Market".
  put({{"city", "Pune"}});
  EXPECT_EQ(workspace_name(), "Renamed Elsewhere");
  EXPECT_EQ(get()["city"], "Pune");
}

TEST_F(BrandRoutes, ValuesOfTheWrongKindAreRefusedAndNothingIsSaved) {
  // Each body breaks one rule: an object where text belongs, text where a boolean belongs, a
  // script address as logo, a bare string where a list belongs, and a data address that is not an
  // image.
  const std::vector<Json> bad = {
      {{"bio", {{"text", "nested"}}}},
      {{"allowPromotions", "yes"}},
      {{"logoUrl", "javascript:alert(1)"}},
      {{"coverImages", "https://cdn.acme.test/a.png"}},
      {{"coverImages", {"data:text/html,<b>x</b>"}}},
  };
  for (const auto& body : bad) {
    Json answer = put(body, 400);
    EXPECT_EQ(answer["success"], false) << body.dump();
    EXPECT_FALSE(answer["error"].get<std::string>().empty());
  }
  // A refused save must not leave even an empty profile behind.
  EXPECT_EQ(profile_rows(), 0);
}

TEST_F(BrandRoutes, OtherWorkspacesAndSignedOutCallersAreRefused) {
  TestTenant other = make_tenant(db(), settings, "owner@other.test", "Other Co");
  // The client is still signed in as the first owner, so naming the other workspace is what
  // triggers the refusal.
  EXPECT_EQ(api.get("/api/brand?workspaceId=" + other.workspace_id).json()["code"],
            "RLS_VIOLATION");
  auto r = api.put("/api/brand", {{"workspaceId", other.workspace_id}, {"bio", "x"}});
  EXPECT_EQ(r.status, 403);
  // Here the workspace is named in the query and the body is empty, so the ownership check has to
  // cover that form too.
  r = api.post("/api/brand/sync?workspaceId=" + other.workspace_id, Json::object());
  EXPECT_EQ(r.status, 403);
  // A fresh client without a session gets 403 as well, even though it names no workspace.
  EXPECT_EQ(client().get("/api/brand").status, 403);
  EXPECT_EQ(profile_rows(), 0);
}

TEST_F(BrandRoutes, SavePushesToTheMatchingBusinessNumber) {
  connect();
  // The matching entry is second and lacks the country code, so "98765 43210" has to be recognised
  // as the stored +919876543210. Taking the first entry would patch the wrong number.
  arattai.on("GET", "/api/v1/businessnumbers", 200,
             {{"data",
               {{{"id", "bn_other"}, {"phonenumber", "+1 415 555 0199"}},
                {{"id", "bn_main"}, {"phonenumber", "98765 43210"}}}}});
  arattai.on("PATCH", "/api/v1/businessnumbers/bn_main", 200, {{"status", "ok"}});

  Json answer = put({{"businessName", "Acme Foods"},
                     {"bio", "  We deliver.  "},
                     {"websiteUrl", "https://acme.test/"},
                     {"allowPromotions", false}});
  EXPECT_EQ(answer["arattaiSync"]["status"], "pushed");
  auto patches = arattai.requests("PATCH", "/api/v1/businessnumbers/bn_main");
  ASSERT_EQ(patches.size(), 1u);
  // Comparing the whole body also proves that no further field is sent. The bio arrives trimmed,
  // the website takes the business name as its title, and allowPromotions false becomes
  // "disabled".
  EXPECT_EQ(patches[0].json(),
            Json({{"description", "We deliver."},
                  {"privacy_link", "https://acme.test/privacy"},
                  {"terms_link", "https://acme.test/terms"},
                  {"websites", {{{"url", "https://acme.test/"}, {"title", "Acme Foods"}}}},
                  {"promotions", "disabled"}}));
  EXPECT_EQ(patches[0].header("authorization"), "Bearer live-token-0123");
  EXPECT_EQ(patches[0].header("arattai-companyid"), "cmp_42");
  EXPECT_EQ(patches[0].header("user-agent"), "Vornic-Arattai-Gateway/1.0");

  // Without a bio or a promotions choice in the save, neither is sent.
  put({{"city", "Chennai"}});
  patches = arattai.requests("PATCH", "/api/v1/businessnumbers/bn_main");
  // The peer keeps its earlier requests, so the new push is the second entry.
  ASSERT_EQ(patches.size(), 2u);
  Json second = patches[1].json();
  EXPECT_FALSE(second.contains("description"));
  EXPECT_FALSE(second.contains("promotions"));
  // The links go out again although this save held just a city, because they come from the stored
  // profile.
  EXPECT_EQ(second["privacy_link"], "https://acme.test/privacy");
}

TEST_F(BrandRoutes, SaveStandsWhenThePushFailsOrCannotHappen) {
  // No credentials: nothing is sent.
  EXPECT_EQ(put({{"bio", "First"}})["arattaiSync"]["status"], "not_connected");
  EXPECT_TRUE(arattai.requests().empty());

  connect();
  // This list is a bare array whose one entry has no phone number. The push still reaches it, as
  // the error from the PATCH below shows.
  arattai.on("GET", "/api/v1/businessnumbers", 200, Json::array({{{"id", "bn_main"}}}));
  arattai.on("PATCH", "/api/v1/businessnumbers/bn_main", 500, {{"message", "Profile locked"}});
  Json answer = put({{"bio", "Second"}});
  EXPECT_EQ(answer["success"], true);
  EXPECT_EQ(answer["arattaiSync"]["status"], "failed");
  // The peer's own message must reach the caller, so that a failed push can be told from a failed
  // save.
  EXPECT_NE(answer["arattaiSync"]["error"].get<std::string>().find("Profile locked"),
            std::string::npos);
  // The profile is kept even though the push failed; the two outcomes are reported separately.
  EXPECT_EQ(get()["bio"], "Second");

  // Drops the scripted answers, so the next failure comes from looking up the number and not from
  // the PATCH.
  arattai.clear();
  arattai.on("GET", "/api/v1/businessnumbers", 503, {{"message", "down"}});
  // The number list is known under two spellings of its path, and both have to fail for the lookup
  // to fail.
  arattai.on("GET", "/api/v1/business-numbers", 503, {{"message", "down"}});
  EXPECT_EQ(put({{"bio", "Third"}})["arattaiSync"]["status"], "failed");
  EXPECT_EQ(get()["bio"], "Third");
}

// What a connected workspace's Arattai holds.
void script_arattai_profile(FakePeer& arattai) {
  // The wanted number is again second, this time under full_phonenumber with spaces. It has both a
  // published and a draft name, and the pull must take the published one.
  arattai.on("GET", "/api/v1/businessnumbers", 200,
             {{"businessnumbers",
               {{{"id", "bn_other"}, {"phonenumber", "+14155550199"}},
                {{"id", "bn_main"},
                 {"full_phonenumber", "+91 98765 43210"},
                 {"display_name", {{"published_name", "Acme Fresh"}, {"draft_name", "Acme D"}}},
                 {"user_name", "@acmefresh"},
                 {"description", "Groceries in 20 minutes."},
                 {"sub_category", "grocery"},
                 {"promotions", "disabled"},
                 {"websites", {{{"url", "https://acmefresh.test/"}}}},
                 {"profile_picture_url", "/media/logo.png"}}}}});
  // The legal name and email differ from the company's below, so the merged profile shows which
  // source wins. The time zone is given here alone.
  arattai.on("GET", "/api/v1/businesses", 200,
             {{"businesses",
               {{{"id", "biz_1"},
                 {"legal_name", "Acme Fresh Private Limited"},
                 {"email", "biz@acmefresh.test"},
                 {"time_zone", "Asia/Kolkata"},
                 {"business_numbers", {{{"phonenumber", "+919876543210"}}}}}}}});
  // The two street lines use different naming styles and are joined with a comma, and the country
  // code "IN" has to come out as "India".
  arattai.on("GET", "/api/v1/companies/cmp_42", 200,
             {{"data",
               {{"legal_name", "Acme Fresh Pvt Ltd"},
                {"contact_email", "care@acmefresh.test"},
                {"address",
                 {{"address_line_1", "12 Market Road"},
                  {"street_2", "Block B"},
                  {"city", "Chennai"},
                  {"country", "IN"}}}}}});
  // The content type carries a parameter, which must not end up in the stored data address.
  arattai.on("GET", "/media/logo.png",
             ScriptedAnswer{200, "PNGDATA", "image/png; charset=binary", {}, {}});
}

TEST_F(BrandRoutes, PullMergesNumberBusinessAndCompany) {
  connect();
  // The stored bio will be overwritten by the pulled one, while the cover images survive because
  // the peer offers none.
  put({{"bio", "Stored bio"}, {"coverImages", {"https://cdn.acme.test/c.png"}}});
  std::string id = get()["id"];
  script_arattai_profile(arattai);

  Json answer = sync();
  EXPECT_EQ(answer["message"],
            "Brand profile synchronized directly from Arattai Business Platform.");
  Json p = answer["brandProfile"];
  // The company's legal name and email win over those of the business. The category comes from the
  // number's "grocery", the privacy and terms links are derived from the pulled website, and the
  // id stays that of the stored row.
  const Json expected = {
      {"id", id},
      {"arattaiDisplayName", "Acme Fresh"},
      {"businessName", "Acme Fresh"},
      {"legalEntityName", "Acme Fresh Pvt Ltd"},
      {"handle", "@acmefresh"},
      {"bio", "Groceries in 20 minutes."},
      {"category", "Grocery, Supermarkets & FMCG"},
      {"supportPhone", "+91 98765 43210"},
      {"streetAddress", "12 Market Road, Block B"},
      {"city", "Chennai"},
      {"country", "India"},
      {"websiteUrl", "https://acmefresh.test/"},
      {"privacyUrl", "https://acmefresh.test/privacy"},
      {"termsUrl", "https://acmefresh.test/terms"},
      {"supportEmail", "care@acmefresh.test"},
      {"timeZone", kIndia},
      {"allowPromotions", false},
      {"coverImages", {"https://cdn.acme.test/c.png"}},
      {"logoUrl", "data:image/png;base64," + crypto::base64_encode("PNGDATA")},
  };
  for (const auto& [key, value] : expected.items()) EXPECT_EQ(p[key], value) << key;
  // A fresh read shows that the merged profile was stored and not just returned.
  EXPECT_EQ(get()["businessName"], "Acme Fresh");
  EXPECT_EQ(workspace_name(), "Acme Fresh");

  // The logo path lives on the Arattai host and is fetched with the Arattai headers.
  auto logo = arattai.requests("GET", "/media/logo.png");
  ASSERT_EQ(logo.size(), 1u);
  EXPECT_EQ(logo[0].header("authorization"), "Bearer live-token-0123");
  EXPECT_EQ(logo[0].header("arattai-companyid"), "cmp_42");
}

TEST_F(BrandRoutes, PullKeepsStoredValuesWhenArattaiGivesNothing) {
  // Keys saved without an access token: no call is made.
  connect("");
  put({{"businessName", "Acme Foods"}, {"bio", "Stored bio"}, {"handle", "@acme"}});
  // Taken before the sync, so the comparison below covers the phone number from the credentials as
  // well as the saved fields.
  Json before = get();
  Json answer = sync();
  // This message, not the status, tells a sync that pulled nothing from one that did; both answer
  // 200.
  EXPECT_EQ(answer["message"], "Brand profile synchronized with active Arattai connection.");
  EXPECT_TRUE(arattai.requests().empty());
  for (const char* key : {"businessName", "bio", "handle", "supportPhone", "allowPromotions"}) {
    EXPECT_EQ(answer["brandProfile"][key], before[key]) << key;
  }

  // With a token but Arattai failing every call, the stored values survive too.
  connect();
  // Covers both spellings of the number list as well as the business and company lookups, so no
  // source can supply a value.
  for (const char* path : {"/api/v1/businessnumbers", "/api/v1/business-numbers",
                           "/api/v1/businesses", "/api/v1/companies/cmp_42"}) {
    arattai.on("GET", path, 500, {{"message", "Arattai is down"}});
  }
  answer = sync();
  EXPECT_EQ(answer["message"], "Brand profile synchronized with active Arattai connection.");
  EXPECT_EQ(answer["brandProfile"]["bio"], "Stored bio");
  EXPECT_EQ(answer["brandProfile"]["handle"], "@acme");
  EXPECT_EQ(get()["bio"], "Stored bio");
}

TEST_F(BrandRoutes, PullWithoutCredentialsIsRefused) {
  auto r = api.post("/api/brand/sync?workspaceId=" + owner.workspace_id, Json::object());
  EXPECT_EQ(r.status, 400);
  // The whole body is compared: this refusal holds an error text and no "success" key.
  EXPECT_EQ(r.json(), Json({{"error",
                             "Arattai credentials not configured for this workspace. Connect "
                             "your Arattai account first."}}));
  EXPECT_EQ(profile_rows(), 0);
}

TEST_F(BrandRoutes, PulledLogoIsKeptOnlyWhenItIsAnImageWithinTheCap) {
  connect();
  // Creates the profile row that the loop resets before each case.
  put({{"logoUrl", "https://cdn.acme.test/old.png"}});
  // A second peer stands for a separate image host, reached through an absolute address and not
  // through a path on the Arattai host.
  FakePeer cdn;
  struct Case {
    const char* name;
    ScriptedAnswer answer;
    bool stored;
  };
  // An answer without a content type is accepted and stored as PNG. The oversized one is a single
  // byte over the cap, so a check that is off by one would let it through.
  const std::vector<Case> cases = {
      {"jpeg", {200, "JPEGDATA", "image/jpeg", {}, {}}, true},
      {"untyped", {200, "RAW", "", {}, {}}, true},
      {"html", {200, "<html></html>", "text/html", {}, {}}, false},
      {"missing", {404, "{}", "application/json", {}, {}}, false},
      {"oversized",
       {200, std::string(integrations::kMaxLogoBytes + 1, 'x'), "image/png", {}, {}},
       false},
  };
  for (const auto& c : cases) {
    // A stored case replaces the logo with a data address, so the old one is put back; otherwise a
    // later refusal would be compared with the wrong value.
    db().execute("UPDATE brand_profiles SET logo_url = 'https://cdn.acme.test/old.png'");
    arattai.on("GET", "/api/v1/businessnumbers", 200,
               Json::array({{{"id", "bn_main"},
                             {"profile_picture_url", cdn.origin() + "/logo/" + c.name}}}));
    cdn.on("GET", std::string("/logo/") + c.name, c.answer);
    Json logo = sync()["brandProfile"]["logoUrl"];
    std::string type = c.answer.content_type.empty() ? "image/png" : c.answer.content_type;
    // A refused logo leaves the previous address in place and does not clear it.
    EXPECT_EQ(logo, c.stored ? "data:" + type + ";base64," + crypto::base64_encode(c.answer.body)
                             : "https://cdn.acme.test/old.png")
        << c.name;
  }
}

class BrandLogoGuard : public BrandRoutes {
 protected:
  void configure(Settings& s) override {
    // Without the base call the service would not be pointed at the fake Arattai, and the pull
    // would have nothing to read.
    BrandRoutes::configure(s);
    s.allow_private_peers = false;
  }
};

TEST_F(BrandLogoGuard, LogoOnAPrivateAddressIsNotFetched) {
  FakePeer internal;
  // The type and size would pass the logo checks, so the refusal has to come from the address.
  internal.on("GET", "/logo.png", ScriptedAnswer{200, "SECRET", "image/png", {}, {}});
  connect();
  put({{"logoUrl", "https://cdn.acme.test/kept.png"}});
  // Here display_name is plain text, where the fuller script above uses an object with published
  // and draft names; the pull accepts both.
  arattai.on("GET", "/api/v1/businessnumbers", 200,
             Json::array({{{"id", "bn_main"},
                           {"display_name", "Acme Fresh"},
                           {"profile_picture_url", internal.origin() + "/logo.png"}}}));

  Json answer = sync();
  // The pull itself still happens (Arattai is the configured peer); only the logo is refused.
  EXPECT_EQ(answer["message"],
            "Brand profile synchronized directly from Arattai Business Platform.");
  EXPECT_EQ(answer["brandProfile"]["businessName"], "Acme Fresh");
  EXPECT_EQ(answer["brandProfile"]["logoUrl"], "https://cdn.acme.test/kept.png");
  // An empty request list shows that the address was turned down before anything was sent, not
  // after the image had been fetched.
  EXPECT_TRUE(internal.requests().empty());
}

}  // namespace
}  // namespace vornic::testing
