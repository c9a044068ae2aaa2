/*
 * Runs the page's HTTP requests with libcurl on one worker thread and answers them through
 * callbacks on the main thread. fetch() checks a request, records it and queues a command; the
 * worker performs the transfer and queues head, data and done events, which an idle source passes
 * to deliver(). Body bytes wait in the request until read_body() takes them, and a counter shared
 * by both threads pauses a transfer whose reader falls behind. Each queue has its own mutex.
 * Shutdown must join the worker before its curl handles are freed.
 */
#include "http_client.h"

#include <curl/curl.h>
#include <glib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <deque>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "cookie_file.h"

namespace vornic::desktop {

namespace fs = std::filesystem;

namespace {

// Body bytes handed to the main thread but not yet read by the page. Past this the transfer is
// paused until the page reads, so an unread body cannot grow without bound.
constexpr std::size_t kMaxUnreadBody = 1 << 20;
// In milliseconds, so 30 seconds; used when a request's own timeout is zero or negative.
constexpr long kDefaultConnectTimeoutMs = 30000;

using Counter = std::shared_ptr<std::atomic<std::size_t>>;

// Header names compare without regard to case, so "Set-Cookie" equals "set-cookie". The casts are
// needed because tolower is undefined for negative char values other than EOF.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Accepts a non-empty run of letters, digits and the listed punctuation. fetch() applies it to
// methods and header names: "X-Id" passes, "X Id" and "X:Id" do not.
bool is_token(std::string_view s) {
  static constexpr std::string_view kExtra = "!#$%&'*+-.^_`|~";
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) {
    return std::isalnum(c) || kExtra.find(static_cast<char>(c)) != std::string_view::npos;
  });
}

// CR or LF would end the header line and begin another, and NUL would cut the C string handed to
// curl. The length 3 is explicit because the literal would otherwise stop at its NUL.
bool is_header_value(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// The result is a view into the caller's buffer, so it has to be copied if it must outlive a curl
// callback.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// Reason phrases for answers that carry none (HTTP/2 and later).
const char* canonical_reason(long status) {
  static constexpr std::pair<long, const char*> kReasons[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {422, "Unprocessable Entity"},
      {425, "Too Early"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
  };
  for (const auto& [code, reason] : kReasons) {
    if (code == status) return reason;
  }
  return "";
}

// `reference` (absolute or relative, as in a Location header) resolved against `base`; the
// reference itself when it cannot be resolved (the scope then refuses it).
std::string resolve_reference(const std::string& base, const std::string& reference) {
  CURLU* u = curl_url();
  std::string out = reference;
  // Setting a second URL on a handle that already holds one resolves it against the first: path
  // /a/b with reference c gives /a/c. If a step fails, `out` still holds the plain reference.
  if (u && curl_url_set(u, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
      curl_url_set(u, CURLUPART_URL, reference.c_str(), 0) == CURLUE_OK) {
    char* text = nullptr;
    if (curl_url_get(u, CURLUPART_URL, &text, 0) == CURLUE_OK) {
      out = text;
      curl_free(text);
    }
  }
  curl_url_cleanup(u);
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// What crosses from the worker to the main thread.

struct NativeHttpClient::Event {
  // For one request a kHead comes before its kData events and kDone comes last. A transfer that
  // fails early sends kDone alone, and a cancelled one may send none.
  enum Kind { kHead, kData, kDone } kind;
  std::uint64_t rid;
  FetchHead head;                    // kHead
  std::string bytes;                 // kData
  std::optional<std::string> error;  // kDone: empty when the body ended normally
};

// ---------------------------------------------------------------------------------------------
// The worker: owns the curl multi handle, the shared cookie store and every transfer. Only its
// own thread touches them, apart from the constructor and the final save, which run while the
// thread is not running.

namespace {

// The worker's side of one request. It stays at one heap address because curl keeps raw pointers
// to it and to errbuf for as long as the easy handle lives.
struct Transfer {
  std::uint64_t rid = 0;
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  FetchRequest request;
  // The same counter as in the matching Request; shared ownership lets either side be destroyed
  // first.
  Counter unread;
  NativeHttpClient::Worker* worker = nullptr;

  std::string reason;    // from the last status line
  std::string location;  // the last response's Location header
  HeaderList response_headers;
  bool head_sent = false;
  // Not reset at a redirect, unlike the headers, so a cookie set by an earlier hop still leads to
  // a save.
  bool sets_cookie = false;
  bool paused = false;
  std::optional<std::string> error;  // set by a callback before it aborts the transfer
  char errbuf[CURL_ERROR_SIZE] = {};
};

// A message from the main thread to the worker. kStart uses all the fields, kCancel and kResume
// only the rid, kStop none.
struct Command {
  enum Kind { kStart, kCancel, kResume, kStop } kind;
  std::uint64_t rid = 0;
  FetchRequest request = {};
  Counter unread = {};
};

}  // namespace

struct NativeHttpClient::Worker {
  Worker(NativeHttpClient* owner, const UrlScope& scope, fs::path jar_file,
         const std::vector<std::string>& jar_lines)
      : owner(owner), scope(scope), jar_file(std::move(jar_file)) {
    multi = curl_multi_init();
    share = curl_share_init();
    // No lock callbacks are installed on the share, so the cookie store must be used by one thread
    // at a time.
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    jar = curl_easy_init();
    curl_easy_setopt(jar, CURLOPT_SHARE, share);
    curl_easy_setopt(jar, CURLOPT_COOKIEFILE, "");
    // Each line in the Netscape form; lines curl cannot parse are skipped by curl itself.
    for (const auto& line : jar_lines) curl_easy_setopt(jar, CURLOPT_COOKIELIST, line.c_str());
    // Started last, so run() finds the handles and the loaded cookies ready.
    thread = std::thread([this] { run(); });
  }

  ~Worker() {
    // The thread must already be joined. Transfers go first because their easy handles are
    // attached to both the share and the multi handle, which cannot be released properly while in
    // use.
    for (auto& [rid, t] : transfers) destroy(*t);
    transfers.clear();
    curl_easy_cleanup(jar);
    curl_share_cleanup(share);
    curl_multi_cleanup(multi);
    std::lock_guard lock(out_mu);
    // A drain still queued would otherwise run later with a pointer to the destroyed worker.
    if (idle_source != 0) g_source_remove(idle_source);
  }

  // Called from the main thread. The wakeup ends the worker's poll early; if the worker is not
  // polling yet, its next poll returns at once, so a command is not left waiting.
  void submit(Command c) {
    {
      std::lock_guard lock(in_mu);
      inbox.push_back(std::move(c));
    }
    curl_multi_wakeup(multi);
  }

  // Once this returns, the calling thread may use the curl handles. A second call does nothing,
  // since the thread is no longer joinable.
  void stop_and_join() {
    if (!thread.joinable()) return;
    submit(Command{Command::kStop});
    thread.join();
  }

  // Writes every cookie of the store back to the file.
  void save_jar() {
    curl_slist* list = nullptr;
    if (curl_easy_getinfo(jar, CURLINFO_COOKIELIST, &list) != CURLE_OK) return;
    std::vector<std::string> lines;
    for (curl_slist* it = list; it; it = it->next) lines.emplace_back(it->data);
    curl_slist_free_all(list);
    if (!write_cookie_file(jar_file, lines)) {
      g_warning("cannot write the cookie jar %s", jar_file.c_str());
    }
    jar_dirty = false;
  }

  // Each round takes the queued commands, moves the transfers on, reports the finished ones, saves
  // changed cookies and then sleeps until there is network activity, a wakeup or a timeout.
  void run() {
    for (;;) {
      std::deque<Command> commands;
      {
        std::lock_guard lock(in_mu);
        // The whole inbox is swapped out, so submit() on the main thread does not wait while
        // commands are handled.
        commands.swap(inbox);
      }
      for (auto& c : commands) {
        // Commands behind a stop are dropped; the destructor frees the transfers that are still
        // open.
        if (c.kind == Command::kStop) return;
        handle(c);
      }
      int running = 0;
      curl_multi_perform(multi, &running);
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
        if (msg->msg != CURLMSG_DONE) continue;
        Transfer* t = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
        // The result is passed by value because finish() removes the easy handle, after which
        // `msg` must not be read.
        if (t) finish(*t, msg->data.result);
      }
      if (jar_dirty) save_jar();
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
  }

  void handle(Command& c) {
    switch (c.kind) {
      case Command::kStart:
        start(c);
        break;
      case Command::kCancel:
        if (auto it = transfers.find(c.rid); it != transfers.end()) {
          // The cancel may come before send_head() has saved the cookie, so the save is left to
          // the end of this round.
          if (it->second->sets_cookie) jar_dirty = true;
          destroy(*it->second);
          transfers.erase(it);
        }
        break;
      case Command::kResume:
        // A transfer that ended meanwhile is no longer in the map, and one that is not paused
        // needs no resume.
        if (auto it = transfers.find(c.rid); it != transfers.end() && it->second->paused) {
          // Cleared before the call because curl_easy_pause can run on_body before it returns, and
          // on_body may pause the transfer again.
          it->second->paused = false;
          curl_easy_pause(it->second->easy, CURLPAUSE_CONT);
        }
        break;
      case Command::kStop:
        break;
    }
  }

  void start(Command& c) {
    auto t = std::make_unique<Transfer>();
    t->rid = c.rid;
    t->request = std::move(c.request);
    t->unread = c.unread;
    t->worker = this;
    t->easy = curl_easy_init();
    if (!t->easy) {
      // No map entry exists yet, so the failure goes straight to the main thread, where deliver()
      // fails the fetch.
      post(Event{Event::kDone, t->rid, {}, {}, std::string("cannot create a transfer")});
      return;
    }
    configure(*t);
    curl_multi_add_handle(multi, t->easy);
    transfers.emplace(t->rid, std::move(t));
  }

  void configure(Transfer& t) {
    CURL* e = t.easy;
    const FetchRequest& r = t.request;
    // Lets run() get from a finished easy handle back to its Transfer.
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(e, CURLOPT_SHARE, share);
    curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");
    // Keeps curl from using signals for timeouts, which is not sound in a program with several
    // threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errbuf);
    // With a limit of 0, redirects are not followed and the page receives the 3xx answer itself.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, r.max_redirections > 0 ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(r.max_redirections));
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                     r.connect_timeout_ms > 0 ? r.connect_timeout_ms : kDefaultConnectTimeoutMs);
    if (!r.proxy.empty()) curl_easy_setopt(e, CURLOPT_PROXY, r.proxy.c_str());
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Worker::on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Worker::on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);

    const std::string& m = r.method;
    if (m == "HEAD") {
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (m == "GET" && !r.body) {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else {
      if (r.body) {
        // The size has to be set before COPYPOSTFIELDS, which otherwise measures the body with
        // strlen and would stop at a NUL byte.
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body->size()));
        curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, r.body->data());
      } else if (m == "POST" || m == "PUT" || m == "PATCH") {
        // An empty body still announces its length, as browsers do.
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
        curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, "");
      }
      // Replaces only the method word: a PUT is sent as a POST with another name, a DELETE without
      // a body as a GET with another name. A plain POST is left to curl's own redirect handling.
      if (m != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
    }

    bool has_expect = false;
    bool has_accept_encoding = false;
    for (const auto& [name, value] : r.headers) {
      if (iequals(name, "expect")) has_expect = true;
      if (iequals(name, "accept-encoding")) has_accept_encoding = true;
      // curl drops "Name:" with an empty value; "Name;" sends it empty.
      std::string line = value.empty() ? name + ";" : name + ": " + value;
      t.header_list = curl_slist_append(t.header_list, line.c_str());
    }
    // A name with nothing after the colon removes the header. Without this, curl may add "Expect:
    // 100-continue" to a larger upload and wait for the server's go-ahead.
    if (!has_expect) t.header_list = curl_slist_append(t.header_list, "Expect:");
    // Setting this option also turns on decoding. When the caller names its own encodings, it
    // stays unset and the body arrives as the server encoded it.
    if (!has_accept_encoding) curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.header_list);
  }

  // curl calls this once for each header line, status lines and the closing blank line included.
  // Returning anything other than the full length aborts the transfer.
  static std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    std::size_t len = size * n;
    std::string_view line(data, len);
    if (line.rfind("HTTP/", 0) == 0) {
      // A new response (after a redirect or an interim 1xx): forget the previous headers.
      t.response_headers.clear();
      t.location.clear();
      std::string_view rest =
          line.substr(line.find(' ') == std::string_view::npos ? line.size() : line.find(' ') + 1);
      std::size_t sp = rest.find(' ');
      // "HTTP/1.1 404 Not Found" gives "Not Found". "HTTP/2 200" has no second space, so the
      // reason stays empty and send_head() fills in "OK".
      t.reason = sp == std::string_view::npos ? "" : std::string(trim(rest.substr(sp + 1)));
      return len;
    }
    std::string_view content = trim(line);
    if (content.empty()) {
      // End of one header block. A redirect that curl is about to follow must stay in scope.
      long code = 0;
      curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
      // The check waits for the blank line because Location may stand anywhere in the block. It is
      // skipped when redirects are not followed, since curl then makes no further request.
      if (code >= 300 && code < 400 && t.request.max_redirections > 0 && !t.location.empty()) {
        char* current = nullptr;
        curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &current);
        // A relative Location counts from the current hop, not from the URL first requested.
        std::string target = resolve_reference(current ? current : t.request.url, t.location);
        if (!t.worker->scope.allows(target)) {
          // Stored here because curl itself would report only a failed write; finish() prefers
          // this text.
          t.error = UrlScope::refusal(target);
          return 0;  // aborts the transfer
        }
      }
      return len;
    }
    if ((line[0] == ' ' || line[0] == '\t') && !t.response_headers.empty()) {
      t.response_headers.back().second += " ";
      t.response_headers.back().second += content;  // obsolete line folding
      return len;
    }
    std::size_t colon = content.find(':');
    if (colon == std::string_view::npos) return len;
    std::string name(trim(content.substr(0, colon)));
    std::string value(trim(content.substr(colon + 1)));
    if (iequals(name, "set-cookie")) t.sets_cookie = true;
    if (iequals(name, "location")) t.location = value;
    // Repeated headers stay separate entries in the order received. The moves come last because
    // the lines above still read both strings.
    t.response_headers.emplace_back(std::move(name), std::move(value));
    return len;
  }

  // Runs on the worker for each piece of body. The limit is tested before the piece is added, so
  // the total can pass it by one piece: 1,048,575 unread plus 16,384 gives 1,064,959, and the next
  // call pauses.
  static std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    std::size_t len = size * n;
    if (!t.head_sent) t.worker->send_head(t);
    if (t.unread->load() >= kMaxUnreadBody) {
      t.paused = true;
      return CURL_WRITEFUNC_PAUSE;  // curl hands the same bytes again once resumed
    }
    t.unread->fetch_add(len);
    t.worker->post(Event{Event::kData, t.rid, {}, std::string(data, len), std::nullopt});
    return len;
  }

  // Called at the first body bytes or, for an empty body, from finish(). By then redirects have
  // been followed, so the status, URL and headers are those of the final response.
  void send_head(Transfer& t) {
    t.head_sent = true;
    long code = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
    char* effective = nullptr;
    curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &effective);
    FetchHead head;
    head.rid = t.rid;
    head.status = static_cast<int>(code);
    head.status_text = t.reason.empty() ? canonical_reason(code) : t.reason;
    head.url = effective ? effective : t.request.url;
    head.headers = t.response_headers;
    // On disk before the page sees the answer, so a cookie survives whatever happens next.
    if (t.sets_cookie) save_jar();
    post(Event{Event::kHead, t.rid, std::move(head), {}, std::nullopt});
  }

  void finish(Transfer& t, CURLcode result) {
    if (result == CURLE_OK) {
      // on_body never ran for an answer without a body, and the page must get its head before the
      // end.
      if (!t.head_sent) send_head(t);
      post(Event{Event::kDone, t.rid, {}, {}, std::nullopt});
    } else {
      if (t.sets_cookie) jar_dirty = true;  // a redirect hop may have set one
      std::string message;
      if (t.error) {
        message = *t.error;
      } else if (t.errbuf[0] != '\0') {
        message = t.errbuf;
      } else {
        message = curl_easy_strerror(result);
      }
      post(Event{Event::kDone, t.rid, {}, {}, std::move(message)});
    }
    // Copied first, because erasing the map entry destroys `t`.
    std::uint64_t rid = t.rid;
    destroy(t);
    transfers.erase(rid);
  }

  // The easy handle leaves the multi handle before it is freed, and the header list goes last
  // because curl uses it without copying. The caller still has to erase the map entry.
  void destroy(Transfer& t) {
    curl_multi_remove_handle(multi, t.easy);
    curl_easy_cleanup(t.easy);
    curl_slist_free_all(t.header_list);
    t.easy = nullptr;
    t.header_list = nullptr;
  }

  // Hands an event to the main thread; events of one request keep their order.
  void post(Event e) {
    std::lock_guard lock(out_mu);
    outbox.push_back(std::move(e));
    // One idle source serves all events queued before it runs. It is created under the lock so
    // that drain(), which may start at once on the main thread, cannot clear the id before it is
    // stored.
    if (idle_source == 0) {
      idle_source = g_idle_add_full(G_PRIORITY_DEFAULT, &Worker::drain, this, nullptr);
    }
  }

  // Runs on the main loop. The lock is released before deliver(), so page callbacks do not hold up
  // the worker.
  static gboolean drain(gpointer data) {
    auto* w = static_cast<Worker*>(data);
    std::vector<Event> events;
    {
      std::lock_guard lock(w->out_mu);
      events.swap(w->outbox);
      // Cleared together with the swap, so the next post() schedules a new drain.
      w->idle_source = 0;
    }
    w->owner->deliver(std::move(events));
    return G_SOURCE_REMOVE;
  }

  NativeHttpClient* owner;
  // Refers to the client's own scope_, which therefore has to outlive the worker.
  const UrlScope& scope;
  fs::path jar_file;

  CURLM* multi = nullptr;
  CURLSH* share = nullptr;
  CURL* jar = nullptr;  // never performs; the handle through which the cookie store is read
  // A cookie change still to be written; run() saves it before it sleeps.
  bool jar_dirty = false;
  std::unordered_map<std::uint64_t, std::unique_ptr<Transfer>> transfers;

  // Guards inbox.
  std::mutex in_mu;
  std::deque<Command> inbox;
  // Guards outbox and idle_source.
  std::mutex out_mu;
  std::vector<Event> outbox;
  guint idle_source = 0;

  std::thread thread;
};

// ---------------------------------------------------------------------------------------------
// The main-thread side: what the page has asked for and what has arrived.

struct NativeHttpClient::Request {
  std::uint64_t rid;
  std::string signal_id;
  OnHead on_head;  // set until the head is answered
  Fail head_fail;
  bool head_answered = false;
  // Bytes that have arrived but that no read has taken; they count in `unread` until one does.
  std::string buffered;
  bool finished = false;
  std::optional<std::string> error;
  OnChunk read_ok;  // set while a read waits
  Fail read_fail;
  // Raised by the worker when it posts bytes and lowered by answer_read() when the page takes
  // them.
  Counter unread = std::make_shared<std::atomic<std::size_t>>(0);
};

NativeHttpClient::NativeHttpClient(UrlScope scope, fs::path cookie_file)
    : scope_(std::move(scope)) {
  // Has to come before the worker creates its first curl handle; the matching cleanup follows the
  // worker's destruction.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  std::vector<std::string> lines = open_cookie_file(cookie_file, jar_loaded_);
  if (!jar_loaded_) {
    g_warning("cannot open the cookie jar %s; cookies last until the host exits",
              cookie_file.c_str());
  }
  worker_ = std::make_unique<Worker>(this, scope_, std::move(cookie_file), lines);
}

NativeHttpClient::~NativeHttpClient() {
  // The save below reads the jar handle, which belongs to the worker's thread until that thread
  // has ended.
  worker_->stop_and_join();
  if (jar_loaded_) worker_->save_jar();
  std::vector<std::unique_ptr<Request>> open;
  // Emptied before the callbacks run, so a callback that reads or cancels finds no request instead
  // of changing the list being walked.
  open.swap(requests_);
  for (auto& r : open) {
    if (r->head_fail) r->head_fail("the host is shutting down");
    if (r->read_fail) r->read_fail("the host is shutting down");
  }
  worker_.reset();
  curl_global_cleanup();
}

// Includes requests whose transfer has ended but whose body or error has not been read to the end.
std::size_t NativeHttpClient::in_flight() const {
  return requests_.size();
}

// A refused request calls `fail` before this returns and leaves nothing behind. Otherwise one of
// the two callbacks is called later on the main thread.
void NativeHttpClient::fetch(FetchRequest request, OnHead on_head, Fail fail) {
  if (!scope_.allows(request.url)) {
    fail(UrlScope::refusal(request.url));
    return;
  }
  if (!is_token(request.method)) {
    fail("invalid method: " + request.method);
    return;
  }
  for (const auto& [name, value] : request.headers) {
    if (!is_token(name)) {
      fail("invalid header name: " + name);
      return;
    }
    if (!is_header_value(value)) {
      fail("invalid value for header " + name);
      return;
    }
  }
  if (request.max_redirections < 0) request.max_redirections = 0;

  auto r = std::make_unique<Request>();
  r->rid = next_rid_++;
  r->signal_id = request.signal_id;
  r->on_head = std::move(on_head);
  r->head_fail = std::move(fail);
  // Built before `r` is moved into the list, because it takes the rid and a second reference to
  // the counter from it.
  Command c{Command::kStart, r->rid, std::move(request), r->unread};
  requests_.push_back(std::move(r));
  worker_->submit(std::move(c));
}

namespace {

template <typename List>
auto find_rid(List& list, std::uint64_t rid) {
  return std::find_if(list.begin(), list.end(), [rid](const auto& r) { return r->rid == rid; });
}

}  // namespace

void NativeHttpClient::deliver(std::vector<Event> events) {
  for (auto& e : events) {
    // Looked up again for each event, because the callback of an earlier one may have added or
    // removed requests.
    auto it = find_rid(requests_, e.rid);
    if (it == requests_.end()) continue;  // cancelled meanwhile
    Request& r = **it;
    switch (e.kind) {
      case Event::kHead: {
        r.head_answered = true;
        // Moved out first, since the callback may cancel the request and so destroy `r`; nothing
        // touches `r` after the call.
        OnHead ok = std::move(r.on_head);
        r.on_head = nullptr;
        r.head_fail = nullptr;
        if (ok) ok(std::move(e.head));
        break;
      }
      case Event::kData:
        r.buffered += e.bytes;
        answer_read(r);
        break;
      case Event::kDone:
        r.finished = true;
        r.error = std::move(e.error);
        if (!r.head_answered) {
          // Both the callback and the message are taken out before release() destroys the request.
          Fail fail = std::move(r.head_fail);
          std::string message = r.error.value_or("the request ended without a response");
          release(r.rid);
          if (fail) fail(message);
        } else {
          // With no read waiting, the end is kept in the request until the next read_body()
          // collects it.
          answer_read(r);
        }
        break;
    }
  }
}

// At most one read waits at a time. Each successful read takes everything buffered so far, or
// waits if there is nothing yet.
void NativeHttpClient::read_body(std::uint64_t rid, OnChunk on_chunk, Fail fail) {
  auto it = find_rid(requests_, rid);
  if (it == requests_.end()) {
    fail("invalid request id " + std::to_string(rid));
    return;
  }
  Request& r = **it;
  if (!r.head_answered) {
    fail("the response of request " + std::to_string(rid) + " has not arrived yet");
    return;
  }
  if (r.read_ok) {
    fail("a read of request " + std::to_string(rid) + " is already waiting");
    return;
  }
  r.read_ok = std::move(on_chunk);
  r.read_fail = std::move(fail);
  answer_read(r);
}

// Answers a waiting read when there is something to say; releases the request at its end.
void NativeHttpClient::answer_read(Request& r) {
  if (!r.read_ok) return;
  OnChunk ok;
  Fail fail;
  BodyChunk chunk{{}, false};
  std::optional<std::string> error;
  // Bytes go out before an error: a transfer that breaks after 500 bytes yields those with done
  // false, and the next read fails.
  if (!r.buffered.empty()) {
    chunk.bytes = std::move(r.buffered);
    r.buffered.clear();
    std::size_t before = r.unread->fetch_sub(chunk.bytes.size());
    // A pause needs the counter at the limit, so the first read after a pause sees at least that
    // value and sends the resume. A lower value means there is no pause to lift.
    if (before >= kMaxUnreadBody && !r.finished) {
      worker_->submit(Command{Command::kResume, r.rid});
    }
    // The last bytes and the end share one chunk if both are already here; otherwise an empty
    // chunk with done set follows.
    chunk.done = r.finished && !r.error;
  } else if (r.finished) {
    if (r.error) {
      error = r.error;
    } else {
      chunk.done = true;
    }
  } else {
    return;  // wait for bytes or the end
  }
  ok = std::move(r.read_ok);
  fail = std::move(r.read_fail);
  // Cleared before the call, so the callback can start the next read at once without being told
  // that one is already waiting.
  r.read_ok = nullptr;
  r.read_fail = nullptr;
  if (chunk.done || error) release(r.rid);  // `r` is gone from here on
  if (error) {
    fail(*error);
  } else {
    ok(std::move(chunk));
  }
}

// Destroys the Request, so references to it end here. The worker is told only if the transfer had
// not finished, and it ignores a rid it has already dropped.
void NativeHttpClient::release(std::uint64_t rid) {
  auto it = find_rid(requests_, rid);
  if (it == requests_.end()) return;
  bool running = !(*it)->finished;
  requests_.erase(it);
  if (running) worker_->submit(Command{Command::kCancel, rid});
}

void NativeHttpClient::cancel(std::uint64_t rid) {
  auto it = find_rid(requests_, rid);
  if (it == requests_.end()) return;
  // Taken out before release() destroys them, and called after it so that they see the request
  // already gone.
  Fail head_fail = std::move((*it)->head_fail);
  Fail read_fail = std::move((*it)->read_fail);
  release(rid);
  if (head_fail) head_fail(kRequestCancelled);
  if (read_fail) read_fail(kRequestCancelled);
}

void NativeHttpClient::cancel_signal(const std::string& signal_id) {
  // Without this, an empty id would match a request that carries no signal.
  if (signal_id.empty()) return;
  auto it = std::find_if(requests_.begin(), requests_.end(),
                         [&](const auto& r) { return r->signal_id == signal_id; });
  if (it != requests_.end()) cancel((*it)->rid);
}

void NativeHttpClient::cancel_body(std::uint64_t rid) {
  auto it = find_rid(requests_, rid);
  if (it == requests_.end()) return;
  Fail head_fail = std::move((*it)->head_fail);
  // Unlike cancel(), a waiting read is answered as a normal end with no bytes, not as a failure.
  OnChunk read_ok = std::move((*it)->read_ok);
  release(rid);
  if (head_fail) head_fail(kRequestCancelled);
  if (read_ok) read_ok(BodyChunk{{}, true});
}

}  // namespace vornic::desktop
