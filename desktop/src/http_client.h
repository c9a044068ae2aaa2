// The native HTTP client that carries the console's `/api/...` calls to the service's public
// origin, with its own persistent cookie jar.
//
// All public members are called on the GLib main thread, and every callback runs there. The
// transfers themselves run on one worker thread (curl multi), so many requests can be in flight
// at once; each is known by the handle (`rid`) given out when its response headers arrive.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "url_scope.h"

namespace vornic::desktop {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct FetchRequest {
  std::string method = "GET";
  std::string url;
  HeaderList headers;
  std::optional<std::string> body;
  int max_redirections = 20;    // 0: a redirect is answered as it is
  long connect_timeout_ms = 0;  // 0: the client's default
  std::string proxy;            // empty: the system's proxy settings
  std::string signal_id;        // optional caller-chosen name for cancelling before headers
};

struct FetchHead {
  std::uint64_t rid;
  int status;
  std::string status_text;
  std::string url;  // after redirects
  HeaderList headers;
};

struct BodyChunk {
  std::string bytes;
  bool done;  // no more bytes will follow; the handle is released
};

inline constexpr const char* kRequestCancelled = "request cancelled";

class NativeHttpClient {
 public:
  using Fail = std::function<void(std::string message)>;
  using OnHead = std::function<void(FetchHead head)>;
  using OnChunk = std::function<void(BodyChunk chunk)>;

  // Opens (creating when missing) the cookie jar file and loads it; a missing, empty or corrupt
  // file gives an empty jar. Starts the worker thread.
  NativeHttpClient(UrlScope scope, std::filesystem::path cookie_file);
  // Stops every transfer, writes the jar back and joins the worker.
  ~NativeHttpClient();

  NativeHttpClient(const NativeHttpClient&) = delete;
  NativeHttpClient& operator=(const NativeHttpClient&) = delete;

  // Sends the request; `on_head` once the final response's headers are in, else `fail`. A URL
  // (or a redirect target) outside the scope fails with UrlScope::refusal(url).
  void fetch(FetchRequest request, OnHead on_head, Fail fail);
  // The next part of the body: whatever has arrived since the last read, waiting for at least
  // one byte or the end. One read at a time per handle.
  void read_body(std::uint64_t rid, OnChunk on_chunk, Fail fail);
  // Abandons the request and its body; a pending fetch or read fails with kRequestCancelled.
  // Unknown handles are ignored (the request may just have finished).
  void cancel(std::uint64_t rid);
  void cancel_signal(const std::string& signal_id);
  // Abandons the rest of the body; a pending read ends with `done`.
  void cancel_body(std::uint64_t rid);

  const UrlScope& scope() const { return scope_; }
  bool jar_loaded() const { return jar_loaded_; }
  std::size_t in_flight() const;  // requests not yet released (for tests)

  struct Worker;  // the curl side, defined in the .cpp
  struct Event;   // what the worker reports to the main thread

 private:
  struct Request;

  void deliver(std::vector<Event> events);
  void answer_read(Request& r);
  void release(std::uint64_t rid);

  UrlScope scope_;
  bool jar_loaded_ = false;
  std::uint64_t next_rid_ = 1;
  std::vector<std::unique_ptr<Request>> requests_;
  std::unique_ptr<Worker> worker_;
};

}  // namespace vornic::desktop
