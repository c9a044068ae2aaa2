/*
 * Sends one HTTP request at a time through libcurl and turns the outcome, good or bad, into an
 * OutboundResponse. HttpClient::send configures a handle owned by the calling thread and points
 * libcurl's callbacks at a Transfer on its own stack; those callbacks fill in the headers and
 * body, enforce the size limit and vet addresses before a socket is opened. A callback can only
 * make libcurl stop, so it leaves the reason as a flag in the Transfer, which send reads once the
 * call is over. The address check is also exported as is_private_address and works on text alone,
 * without any lookup.
 */
#include "core/http_client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <mutex>

#include "core/log.h"
#include "core/text.h"

namespace vornic {

// Returns the first match, so later headers of the same name are reachable only through the list.
// An absent header and one with an empty value both give an empty string.
std::string OutboundResponse::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (equals_icase(n, name)) return v;
  }
  return {};
}

namespace {

struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

// One easy handle per thread keeps connections alive between calls of that thread.
struct ThreadHandle {
  CURL* handle = nullptr;
  ThreadHandle() {
    // A function-local static is initialised once even when several threads arrive together, and
    // it stands before curl_easy_init because the global set-up must come first.
    static CurlGlobal global;
    handle = curl_easy_init();
  }
  ~ThreadHandle() {
    if (handle) curl_easy_cleanup(handle);
  }
};

// Shared state between send and the callbacks of one call. It borrows the response, so both must
// outlive curl_easy_perform.
struct Transfer {
  OutboundResponse* response;
  size_t max_bytes;
  bool too_large = false;
  bool guard = false;
  bool blocked = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  // The check comes before the append, so the stored body never exceeds the limit: with a limit of
  // 100 and 90 bytes held, a chunk of 10 is kept and a chunk of 11 ends the transfer. Returning 0
  // for a non-empty chunk is how libcurl is told to abort.
  if (t->response->body.size() + n > t->max_bytes) {
    t->too_large = true;
    return 0;
  }
  t->response->body.append(data, n);
  return n;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  std::string_view line(data, n);
  if (starts_with_icase(line, "HTTP/")) {
    t->response->headers.clear();  // a new answer after a redirect or 100-continue
    return n;
  }
  // Only the first colon separates, so a value such as a URL or a time keeps its own colons. Lines
  // without one, such as the blank line that ends the headers, are skipped but still reported as
  // consumed.
  size_t colon = line.find(':');
  if (colon != std::string_view::npos) {
    t->response->headers.emplace_back(to_lower(trim(line.substr(0, colon))),
                                      std::string(trim(line.substr(colon + 1))));
  }
  return n;
}

// libcurl calls this with the address already resolved, just before connecting, so a
// public-looking name that points to an internal address is caught, also when it comes from a
// redirect.
curl_socket_t open_guarded_socket(void* user, curlsocktype purpose, curl_sockaddr* address) {
  auto* t = static_cast<Transfer*>(user);
  if (purpose == CURLSOCKTYPE_IPCXN && t->guard) {
    char text[INET6_ADDRSTRLEN] = {0};
    if (address->family == AF_INET) {
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&address->addr)->sin_addr, text,
                sizeof text);
    } else if (address->family == AF_INET6) {
      inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&address->addr)->sin6_addr, text,
                sizeof text);
    } else {
      // Under the guard, an address family that cannot be checked is refused.
      t->blocked = true;
      return CURL_SOCKET_BAD;
    }
    if (is_private_address(text)) {
      t->blocked = true;
      return CURL_SOCKET_BAD;
    }
  }
  return socket(address->family, address->socktype, address->protocol);
}

bool in_v4_range(uint32_t ip, const char* base, int bits) {
  in_addr a{};
  inet_pton(AF_INET, base, &a);
  uint32_t net = ntohl(a.s_addr);
  // Shifting a 32-bit value by 32 is undefined, so a zero-bit prefix gets its mask separately.
  uint32_t mask = bits == 0 ? 0 : 0xffffffffu << (32 - bits);
  return (ip & mask) == (net & mask);
}

bool is_private_v4(uint32_t ip) {
  static const std::pair<const char*, int> ranges[] = {
      {"0.0.0.0", 8},      {"10.0.0.0", 8},    {"100.64.0.0", 10},   {"127.0.0.0", 8},
      {"169.254.0.0", 16}, {"172.16.0.0", 12}, {"192.0.0.0", 24},    {"192.0.2.0", 24},
      {"192.168.0.0", 16}, {"198.18.0.0", 15}, {"198.51.100.0", 24}, {"203.0.113.0", 24},
      {"224.0.0.0", 4},    {"240.0.0.0", 4}};
  for (const auto& [base, bits] : ranges) {
    if (in_v4_range(ip, base, bits)) return true;
  }
  return false;
}

}  // namespace

bool is_private_address(std::string_view ip_text) {
  std::string ip(ip_text);
  in_addr v4{};
  if (inet_pton(AF_INET, ip.c_str(), &v4) == 1) return is_private_v4(ntohl(v4.s_addr));
  in6_addr v6{};
  if (inet_pton(AF_INET6, ip.c_str(), &v6) != 1) return true;  // unreadable: refuse
  const uint8_t* b = v6.s6_addr;
  bool zero_prefix = true;
  for (int i = 0; i < 10; ++i) zero_prefix = zero_prefix && b[i] == 0;
  if (zero_prefix && b[10] == 0xff && b[11] == 0xff) {  // IPv4-mapped
    return is_private_v4((uint32_t(b[12]) << 24) | (uint32_t(b[13]) << 16) |
                         (uint32_t(b[14]) << 8) | b[15]);
  }
  bool all_zero = zero_prefix && b[10] == 0 && b[11] == 0 && b[12] == 0 && b[13] == 0 &&
                  b[14] == 0 && (b[15] == 0 || b[15] == 1);
  if (all_zero) return true;                               // :: and ::1
  // The mask keeps the top two bits of the second byte, so the range runs from fe80 to febf.
  if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return true;  // fe80::/10 link-local
  if ((b[0] & 0xfe) == 0xfc) return true;                  // fc00::/7 unique local
  if (b[0] == 0xff) return true;                           // multicast
  if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x0d && b[3] == 0xb8) return true;  // docs
  if (b[0] == 0x00 && b[1] == 0x64 && b[2] == 0xff && b[3] == 0x9b) {             // NAT64 to IPv4
    // The last four bytes are the IPv4 destination: 64:ff9b::a00:1 is judged as 10.0.0.1.
    return is_private_v4((uint32_t(b[12]) << 24) | (uint32_t(b[13]) << 16) |
                         (uint32_t(b[14]) << 8) | b[15]);
  }
  return false;
}

OutboundResponse HttpClient::send(const OutboundRequest& request) const {
  thread_local ThreadHandle thread_handle;
  OutboundResponse response;
  CURL* curl = thread_handle.handle;
  if (!curl) {
    response.error = "HTTP client unavailable";
    return response;
  }
  if (!starts_with_icase(request.url, "http://") && !starts_with_icase(request.url, "https://")) {
    response.error = "Only http and https addresses can be called";
    return response;
  }
  // Clears the options of this thread's previous request but keeps its open connections. Every
  // option therefore has to be set again below this line.
  curl_easy_reset(curl);
  Transfer transfer{&response, request.max_response_bytes};
  // The client-wide permission for private peers overrides the guard asked for by the request.
  transfer.guard = request.guard_private && !allow_private_;

  curl_slist* header_list = nullptr;
  for (const auto& [name, value] : request.headers) {
    // libcurl copies the text, so the temporary string may go, but the list itself must stay alive
    // until the transfer has ended.
    header_list = curl_slist_append(header_list, (name + ": " + value).c_str());
  }
  // libcurl would otherwise add "Expect: 100-continue" to larger bodies.
  header_list = curl_slist_append(header_list, "Expect:");

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  // CUSTOMREQUEST changes only the verb that is sent. Without NOBODY, libcurl would wait for a
  // body that a HEAD answer never has.
  if (request.method == "HEAD") curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  // POST, PUT and PATCH take this path even with an empty body, so that they send a length of
  // zero.
  if (!request.body.empty() || request.method == "POST" || request.method == "PUT" ||
      request.method == "PATCH") {
    // The body is not copied and must stay unchanged during the call. The explicit size lets it
    // contain zero bytes.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, request.connect_timeout_ms);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, request.total_timeout_ms);
  // Keeps libcurl from using signals for time-outs, which is required when several threads make
  // calls.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, request.max_redirects > 0 ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, request.max_redirects);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, open_guarded_socket);
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");

  auto start = std::chrono::steady_clock::now();
  CURLcode code = curl_easy_perform(curl);
  response.elapsed_ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now() - start)
                                              .count());
  curl_slist_free_all(header_list);

  // The flags come before the libcurl code because a stop made by a callback also surfaces as a
  // general libcurl failure, which would hide the real reason. A blocked address decides the
  // result even if libcurl went on to another address of the same host.
  if (transfer.blocked) {
    response.blocked = true;
    response.status = 0;
    response.error = "The address resolves to a private or loopback network and is not allowed";
  } else if (transfer.too_large) {
    response.status = 0;
    response.error = "The answer was larger than allowed";
  } else if (code != CURLE_OK) {
    response.status = 0;
    response.error = curl_easy_strerror(code);
  } else {
    // Reached for any complete HTTP answer, including 404 or 500: error stays empty, and callers
    // have to look at the status.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  }
  if (!response.error.empty()) {
    log::info("[Outbound HTTP] " + request.method + " " + log::redact_url(request.url) +
              " failed: " + response.error);
  }
  return response;
}

}  // namespace vornic
