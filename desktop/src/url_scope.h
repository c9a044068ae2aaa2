// The native HTTP client's allow-list: the service's public origin and nothing else.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vornic::desktop {

struct Origin {
  std::string scheme;  // "http" or "https", lower case
  std::string host;    // lower case; IPv6 addresses in brackets
  long port;           // explicit or the scheme's default

  bool operator==(const Origin&) const = default;
  std::string text() const;  // "scheme://host[:port]" with a default port left out
};

// The origin of an absolute http(s) URL, or std::nullopt when `url` is not one.
std::optional<Origin> parse_origin(std::string_view url);

// A page of the service's own console (its origin, any path outside /api) as the host's copy
// of that page: `content_origin` with the same path, query and fragment. Arattai's OAuth consent
// sends the user back to the service's address; the host shows its own console there, which
// holds the signed-in session, instead of the service's web page, which does not. Nothing for
// any other address.
std::optional<std::string> own_page_for(std::string_view url, const Origin& service,
                                        std::string_view content_origin);

class UrlScope {
 public:
  explicit UrlScope(Origin allowed) : allowed_(std::move(allowed)) {}

  bool allows(std::string_view url) const;
  const Origin& allowed_origin() const { return allowed_; }

  // The exact refusal text the console sees for a URL outside the scope.
  static std::string refusal(std::string_view url);

 private:
  Origin allowed_;
};

}  // namespace vornic::desktop
