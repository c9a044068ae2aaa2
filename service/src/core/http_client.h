#pragma once
// The one outbound HTTP client: time-outs on every call, connection reuse per thread, the
// private-address guard for addresses chosen by tenants or outside data, redaction in logs.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vornic {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct OutboundRequest {
  std::string method = "GET";
  std::string url;
  HeaderList headers;
  std::string body;
  long connect_timeout_ms = 10000;
  long total_timeout_ms = 10000;
  // Refuse loopback, private, link-local and multicast addresses (checked on the resolved
  // address of every connection) unless the service allows private peers.
  bool guard_private = false;
  size_t max_response_bytes = 16 * 1024 * 1024;
  // Arattai, e-mail and CDN calls are not redirected; other callers may allow a few.
  long max_redirects = 0;
};

struct OutboundResponse {
  long status = 0;  // 0 when no answer came
  std::string body;
  HeaderList headers;    // names lower-cased
  std::string error;     // empty when an HTTP answer arrived
  bool blocked = false;  // refused by the private-address guard
  long elapsed_ms = 0;

  bool answered() const { return error.empty(); }
  bool ok() const { return error.empty() && status >= 200 && status < 300; }
  std::string header(std::string_view name) const;
};

class HttpClient {
 public:
  explicit HttpClient(bool allow_private_peers) : allow_private_(allow_private_peers) {}
  // Never throws; failures come back in `error`.
  OutboundResponse send(const OutboundRequest& request) const;

 private:
  bool allow_private_;
};

// True when the textual IPv4/IPv6 address is loopback, private, link-local, multicast,
// unspecified or otherwise not publicly routable.
bool is_private_address(std::string_view ip);

}  // namespace vornic
