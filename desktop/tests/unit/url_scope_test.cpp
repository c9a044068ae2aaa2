#include "url_scope.h"

#include <gtest/gtest.h>

namespace {

using vornic::desktop::own_page_for;
using vornic::desktop::parse_origin;

TEST(UrlScope, ServicePagesBecomeTheHostsOwnPagesAndNothingElseDoes) {
  auto service = *parse_origin("https://app.vornic.test");
  const char* own = "vornic://localhost";
  struct Case {
    const char* url;
    const char* page;  // nullptr: not one of the service's console pages
  };
  // Accepted rows keep path, query and fragment; the upper-case host with :443 shows that host
  // case and the default https port make no difference.
  const Case cases[] = {
      {"https://app.vornic.test/settings/arattai?code=abc&state=s.1",
       "vornic://localhost/settings/arattai?code=abc&state=s.1"},
      {"https://APP.vornic.test:443/onboarding?step=3#top",
       "vornic://localhost/onboarding?step=3#top"},
      {"https://app.vornic.test", "vornic://localhost/"},
      {"https://app.vornic.test/inbox", "vornic://localhost/inbox"},
      // The service's own routes stay the service's.
      {"https://app.vornic.test/api/auth/arattai/callback?code=abc", nullptr},
      {"https://app.vornic.test/api", nullptr},
      // Other origins, other ports, other schemes, and addresses carrying credentials.
      {"http://app.vornic.test/settings/arattai", nullptr},
      {"https://app.vornic.test:8443/settings/arattai", nullptr},
      {"https://accounts.arattai.test/oauth/v2/auth", nullptr},
      {"https://app.vornic.test.evil.test/inbox", nullptr},
      {"https://user:pw@app.vornic.test/inbox", nullptr},
      {"vornic://localhost/inbox", nullptr},
      {"not a url", nullptr},
  };
  for (const auto& c : cases) {
    auto page = own_page_for(c.url, service, own);
    if (c.page) {
      // An absent page compares as "(none)", so a wrong refusal fails with readable text.
      EXPECT_EQ(page.value_or("(none)"), c.page) << c.url;
    } else {
      EXPECT_FALSE(page) << c.url << " -> " << page.value_or("");
    }
  }
}

}  // namespace
