/*
 * Serves HTTP by splitting the work between I/O threads, which read and write sockets
 * asynchronously, and handler threads, which may block on the store. A Connection reads a header,
 * fixes the body limit, reads the body and submits a job to HandlerPool; the job calls
 * Impl::handle and posts the response back to the connection's strand, where it is written before
 * the next header is read. The in_flight count and the stopping flag link this path to
 * Server::stop, which waits for running requests before it ends the I/O threads and then the pool.
 */
#include "http/server.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/log.h"
#include "core/settings.h"
#include "core/text.h"
#include "http/dispatch.h"
#include "http/json_response.h"
#include "http/router.h"
#include "store/db.h"

namespace vornic::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Handler threads, each owning one store connection. Jobs wait in a bounded queue.
class HandlerPool {
 public:
  using Job = std::function<void(store::Db*)>;

  // The threads start in the body, when every member they use has been constructed. Settings are
  // kept by reference and must outlive the pool.
  HandlerPool(const Settings& settings, int threads, size_t queue_limit)
      : settings_(settings), queue_limit_(queue_limit) {
    for (int i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
  }
  // Joining is required here: destroying a std::thread that is still joinable ends the process.
  ~HandlerPool() { stop(); }

  // Never waits. False means that the job was not taken and will not run, either because the queue
  // is full or because the pool is stopping, so the caller must answer the request itself.
  bool submit(Job job) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_ || queue_.size() >= queue_limit_) return false;
      queue_.push_back(std::move(job));
    }
    // Done after the lock is released, so that the woken worker does not run straight into a held
    // mutex.
    ready_.notify_one();
    return true;
  }

  // Refuses new jobs but lets the workers finish those already queued, then joins them. It must
  // not be called from a worker, which would have to join itself.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      // Lets the destructor call this again after Server::stop has already done the work.
      if (stopping_ && workers_.empty()) return;
      stopping_ = true;
    }
    ready_.notify_all();
    for (auto& t : workers_) {
      if (t.joinable()) t.join();
    }
    workers_.clear();
  }

 private:
  // The store connection is opened on the thread's first job, not at start-up, and belongs to this
  // thread until it returns. If opening fails, the job gets a null pointer and the next job tries
  // again, so a store that comes back later is picked up without a restart.
  void work() {
    std::unique_ptr<store::Db> db;
    auto open = [&]() -> store::Db* {
      if (db) return db.get();
      try {
        db = std::make_unique<store::Db>(settings_.db_path, settings_.db_synchronous);
      } catch (const std::exception& e) {
        log::error(std::string("[Store Open Error]: ") + e.what());
      }
      return db.get();
    };
    while (true) {
      Job job;
      {
        std::unique_lock lock(mutex_);
        // The condition is checked before sleeping and after each wake-up, so a job queued earlier
        // is not missed and a spurious wake-up does no harm.
        ready_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;  // stopping and drained
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      // Runs without the lock, so other workers can take jobs meanwhile. A job must not let an
      // exception out, as that would end the process.
      job(open());
    }
  }

  const Settings& settings_;
  size_t queue_limit_;
  // Guards queue_ and stopping_.
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Job> queue_;
  std::vector<std::thread> workers_;
  bool stopping_ = false;
};

// The forwarding headers count only if the direct peer is one of the configured proxies; from
// anyone else they are ignored, because a client can write whatever it likes into them. The
// comparison is on text, so peer_address must already be in the same notation as the setting.
std::string client_address_for(const Settings& settings, const Request& request) {
  for (const auto& proxy : settings.trusted_proxies) {
    if (proxy == request.peer_address) {
      std::string real = std::string(trim(request.header("x-real-ip")));
      if (!real.empty()) return real;
      std::string forwarded = request.header("x-forwarded-for");
      if (!forwarded.empty()) return forwarded;
      break;
    }
  }
  return request.peer_address.empty() ? "127.0.0.1" : request.peer_address;
}

// The cores this process may run on (fewer than the machine's under an affinity mask).
unsigned usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Process id 0 asks about the calling thread.
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  // hardware_concurrency may return 0 when the number is unknown, hence the lower bound.
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

// The referenced objects belong to the caller and must outlive the server. Member order matters
// too: the acceptor and the work guard are declared after the I/O context they use, so they are
// destroyed before it.
struct Server::Impl {
  const Settings& settings;
  const Clock& clock;
  const HttpClient& http;
  const Router& router;
  ServerLimits limits;
  asio::io_context ioc;
  // Keeps the I/O threads running while requests sit in the handler pool with no socket
  // operation pending (after the acceptor closes at stop, nothing else would).
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::optional<tcp::acceptor> acceptor;
  std::vector<std::thread> io_threads;
  std::unique_ptr<HandlerPool> pool;
  // Requests between submission and the start of their answer's write; stop waits for this to
  // reach zero.
  std::atomic<int> in_flight{0};
  // Set once by stop. It ends the accept loop and makes later answers close their connection.
  std::atomic<bool> stopping{false};
  int bound_port = 0;

  Impl(const Settings& s, const Clock& c, const HttpClient& h, const Router& r, ServerLimits l)
      : settings(s), clock(c), http(h), router(r), limits(l) {}

  void accept();
  Response handle(Request& request, store::Db* db);
};

namespace {

// One client connection, handling one request at a time. It has no owner: each pending operation
// holds a shared_ptr to it, and it goes away when the last one finishes without starting another.
// Its steps run on the socket's strand, so the members need no lock; a handler thread must post
// back to that strand instead of touching the stream.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, Server::Impl& server)
      : stream_(std::move(socket)), server_(server) {}

  void start() {
    // The accept handler does not run on the socket's strand, so the first read is moved there.
    // This cannot happen in the constructor, where shared_from_this does not work yet.
    asio::dispatch(stream_.get_executor(),
                   [self = shared_from_this()] { self->read_header(true); });
  }

 private:
  void read_header(bool first) {
    // A Beast parser handles a single message, so each request gets a new one. The buffer stays,
    // as it may already hold the start of the next request.
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(server_.limits.header_bytes));
    // The route's own limit is set once the header is known (see on_header).
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    // On a kept-alive connection the idle limit covers both the wait and the arrival of the next
    // header. With the defaults that is 75 seconds, against 20 for the first header.
    stream_.expires_after(std::chrono::seconds(first ? server_.limits.header_timeout_seconds
                                                     : server_.limits.idle_timeout_seconds));
    bhttp::async_read_header(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_header(ec); });
  }

  // Chooses the body limit from the path before any body is read on purpose, so an oversized
  // upload can be refused early.
  void on_header(beast::error_code ec) {
    if (ec == bhttp::error::header_limit) return reject(431, "Request header too large");
    if (ec == bhttp::error::body_limit) return reject(413, "Request body too large");
    // Also the normal end of a kept-alive connection: the client has closed it or the timeout has
    // passed.
    if (ec) return close();
    auto& header = parser_->get();
    std::string_view target = header.target();
    std::string path = uri_decode(target.substr(0, target.find('?')));
    size_t limit = server_.settings.max_body_bytes;
    if (auto match = server_.router.match(path); match.route && match.route->max_body_bytes) {
      limit = match.route->max_body_bytes;
    }
    parser_->body_limit(limit);
    // Catches a declared length, and does so before 100-continue is sent, so a client that waits
    // for it need not send the body at all. For /api/contacts a length of 33554433 is one byte too
    // many. A chunked body declares no length and is caught by the parser's limit while it is
    // read.
    if (auto length = parser_->content_length(); length && *length > limit) {
      return reject(413, "Request body too large");
    }
    if (equals_icase(header[bhttp::field::expect], "100-continue")) {
      // Kept in a member because the write is asynchronous and only refers to the message.
      continue_response_ = std::make_shared<bhttp::response<bhttp::empty_body>>(
          bhttp::status::continue_, header.version());
      bhttp::async_write(stream_, *continue_response_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                           if (ec) return self->close();
                           self->read_body();
                         });
      return;
    }
    read_body();
  }

  void read_body() {
    // One deadline for the whole body; bytes trickling in do not extend it.
    stream_.expires_after(std::chrono::seconds(server_.limits.body_timeout_seconds));
    bhttp::async_read(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_request(ec); });
  }

  void on_request(beast::error_code ec) {
    if (ec == bhttp::error::body_limit) return reject(413, "Request body too large");
    if (ec) return close();
    // The handler's running time is not limited here; write sets a new deadline.
    stream_.expires_never();
    auto message = parser_->release();
    // Shared so that the job can be copied, as std::function requires, and the request lives until
    // the handler thread is done with it.
    auto request = std::make_shared<Request>();
    request->method = std::string(message.method_string());
    std::string_view target = message.target();
    request->target = std::string(target);
    size_t q = target.find('?');
    // Without a question mark q is npos and the whole target is the path. For "/api/brand?x=1" q
    // is 10, giving "/api/brand" and "x=1".
    request->path = uri_decode(target.substr(0, q));
    if (q != std::string_view::npos) request->query_string = std::string(target.substr(q + 1));
    request->query = parse_query(request->query_string);
    for (const auto& field : message) {
      // Names are stored in lower case, the form client_address_for asks for. Repeated headers
      // stay separate entries.
      request->headers.emplace_back(to_lower(field.name_string()), std::string(field.value()));
    }
    request->body = std::move(message.body());
    beast::error_code endpoint_error;
    // Fails if the client has already gone; peer_address then stays empty and client_address_for
    // falls back to the loopback address.
    auto remote = stream_.socket().remote_endpoint(endpoint_error);
    if (!endpoint_error) {
      auto address = remote.address();
      // On a dual-stack socket IPv4 clients appear as IPv6-mapped addresses. Turning them back
      // lets them match proxies configured in plain IPv4 notation.
      if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
      }
      request->peer_address = address.to_string();
    }
    request->client_address = client_address_for(server_.settings, *request);
    keep_alive_ = message.keep_alive();
    version_ = message.version();
    bool head = request->method == "HEAD";

    // Counted before submission; otherwise the job could finish and subtract first, or stop could
    // see zero while a request is queued.
    server_.in_flight.fetch_add(1);
    auto self = shared_from_this();
    // The job runs on a handler thread and hands the finished response to the strand. The count
    // drops only after write has been started, so stop does not end the I/O threads before that.
    bool queued = server_.pool->submit([self, request, head](store::Db* db) {
      Response response = self->server_.handle(*request, db);
      asio::post(self->stream_.get_executor(),
                 [self, head, response = std::move(response)]() mutable {
                   self->write(std::move(response), head);
                   self->server_.in_flight.fetch_sub(1);
                 });
    });
    // The job will not run, so its count is taken back here. Closing the connection afterwards
    // sheds load.
    if (!queued) {
      server_.in_flight.fetch_sub(1);
      keep_alive_ = false;
      write(failure(503, "The service is busy. Please try again shortly."), head);
    }
  }

  void write(Response response, bool head) {
    auto out = std::make_shared<bhttp::response<bhttp::string_body>>(
        static_cast<bhttp::status>(response.status), version_);
    if (!response.content_type.empty()) out->set(bhttp::field::content_type, response.content_type);
    // insert keeps several headers of the same name, such as Set-Cookie, where set would leave
    // only the last.
    for (auto& [name, value] : response.headers) out->insert(name, value);
    out->keep_alive(keep_alive_ && !server_.stopping.load());
    // Taken before the body is moved away. A HEAD answer has no body but still reports the length
    // GET would have.
    size_t length = response.body.size();
    out->body() = head ? std::string() : std::move(response.body);
    // Responses with status 1xx, 204 and 304 get no Content-Length.
    if (response.status != 204 && response.status != 304 &&
        (response.status >= 200 || response.status < 100)) {
      out->content_length(length);
    }
    // async_write does not copy the message, so it must live until the completion handler releases
    // it.
    response_ = out;
    bool keep = out->keep_alive();
    stream_.expires_after(std::chrono::seconds(server_.limits.body_timeout_seconds));
    bhttp::async_write(stream_, *out,
                       [self = shared_from_this(), keep](beast::error_code ec, std::size_t) {
                         self->response_.reset();
                         // Checked before the plain close, because a refused request needs its
                         // remaining input read first.
                         if (!ec && self->unread_input_) return self->drain_then_close();
                         if (ec || !keep) return self->close();
                         self->read_header(false);
                       });
  }

  // Answers a request that cannot be read to the end, then closes the connection.
  void reject(int status, std::string_view sentence) {
    // The header may not have been parsed, so nothing the client asked for is relied on: the
    // answer goes out as HTTP/1.1, which Beast writes as 11.
    keep_alive_ = false;
    version_ = 11;
    unread_input_ = true;
    write(failure(status, sentence), false);
  }

  // After a refusal the client may still be sending the body. Closing with unread input makes
  // the kernel reset the connection, and the client then loses the answer it has not read yet;
  // so the rest is read and dropped (for a short while, up to a bound) before closing.
  void drain_then_close() {
    beast::error_code ec;
    // Tells the client that the answer is complete while its own data can still come in.
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.expires_after(std::chrono::seconds(kDrainSeconds));
    drain_buffer_.resize(64 * 1024);
    drain_next();
  }

  void drain_next() {
    stream_.async_read_some(asio::buffer(drain_buffer_),
                            [self = shared_from_this()](beast::error_code ec, std::size_t read) {
                              // Ends when the client finishes, the two seconds are over or the
                              // bound is passed. 1024 full reads of 64 KiB make exactly 64 MiB,
                              // which is not yet over it; the next byte is.
                              self->drained_ += read;
                              if (ec || self->drained_ > kDrainBytes) return self->close();
                              self->drain_next();
                            });
  }

  void close() {
    // Errors are ignored, since the peer may already be gone.
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.close();
  }

  beast::tcp_stream stream_;
  Server::Impl& server_;
  beast::flat_buffer buffer_;
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  std::shared_ptr<bhttp::response<bhttp::empty_body>> continue_response_;
  std::shared_ptr<bhttp::response<bhttp::string_body>> response_;
  bool keep_alive_ = false;
  unsigned version_ = 11;
  bool unread_input_ = false;  // refused before the request was read to its end
  std::vector<char> drain_buffer_;
  size_t drained_ = 0;
  static constexpr int kDrainSeconds = 2;
  static constexpr size_t kDrainBytes = 64 * 1024 * 1024;
};

}  // namespace

// Each socket gets its own strand, so several I/O threads can serve different connections while
// the steps of one never overlap. One accept is pending at a time and starts the next when it
// completes.
void Server::Impl::accept() {
  acceptor->async_accept(asio::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
    if (ec) {
      // Closing the acceptor in stop aborts the pending accept, and the loop ends here. Other
      // errors are logged and accepting goes on.
      if (ec == asio::error::operation_aborted || stopping.load()) return;
      log::warn("[HTTP Accept Warning]: " + ec.message());
    } else {
      // Switches off Nagle's algorithm, so small answers are sent without waiting for more data.
      socket.set_option(tcp::no_delay(true), ec);
      std::make_shared<Connection>(std::move(socket), *this)->start();
    }
    if (!stopping.load()) accept();
  });
}

// Runs on a handler thread. A null store means this thread could not open its connection, and the
// request gets a 503 without reaching a handler. The catch keeps exceptions from leaving the
// worker thread.
Response Server::Impl::handle(Request& request, store::Db* db) {
  if (!db) return failure(503, "The data store is unavailable.");
  Context context{request, *db, settings, clock, http};
  try {
    return dispatch(router, context, request);
  } catch (const std::exception& e) {
    log::error(std::string("[HTTP Dispatch Error]: ") + e.what());
    return Response::empty(500);
  }
}

Server::Server(const Settings& settings, const Clock& clock, const HttpClient& http,
               const Router& router, ServerLimits limits)
    : impl_(std::make_unique<Impl>(settings, clock, http, router, limits)) {}

Server::~Server() {
  // Does nothing if the server was stopped before; otherwise it stops without a grace period.
  stop(0);
}

void Server::start(const std::string& bind_address, int port) {
  // Enough handler threads that a few waiting on outside peers do not starve the rest, but not so
  // many that store connections contend: four per core cost the inbox a third of its throughput.
  unsigned cores = usable_cores();
  // A positive setting wins. Otherwise 8 cores give max(16, 12) = 16 threads and 32 cores give 36.
  int handler_threads = impl_->settings.handler_threads > 0
                            ? impl_->settings.handler_threads
                            : static_cast<int>(std::max(16u, cores + 4));
  // Half the cores, between one and four: 1 core gives 1, 8 or more give 4.
  int io_threads = impl_->settings.io_threads > 0
                       ? impl_->settings.io_threads
                       : static_cast<int>(std::min(4u, std::max(1u, cores / 2)));
  // The pool must exist before the first connection is accepted, because on_request submits to it
  // without a check.
  impl_->pool =
      std::make_unique<HandlerPool>(impl_->settings, handler_threads, impl_->limits.queue_limit);
  tcp::endpoint endpoint(asio::ip::make_address(bind_address), static_cast<unsigned short>(port));
  impl_->acceptor.emplace(impl_->ioc);
  impl_->acceptor->open(endpoint.protocol());
  // Has to precede bind. It allows a restart while old connections on the port are still in
  // TIME_WAIT.
  impl_->acceptor->set_option(asio::socket_base::reuse_address(true));
  impl_->acceptor->bind(endpoint);
  impl_->acceptor->listen(asio::socket_base::max_listen_connections);
  // Read back from the socket, since port 0 lets the system choose.
  impl_->bound_port = impl_->acceptor->local_endpoint().port();
  // Must be in place before the threads call run, which returns once the context has no work left.
  impl_->work.emplace(impl_->ioc.get_executor());
  impl_->accept();
  for (int i = 0; i < io_threads; ++i) {
    impl_->io_threads.emplace_back([this] { impl_->ioc.run(); });
  }
}

int Server::port() const {
  return impl_->bound_port;
}

void Server::stop(int grace_seconds) {
  // Only the first call gets past this line, so an explicit stop followed by the destructor is
  // fine.
  if (!impl_ || impl_->stopping.exchange(true)) return;
  asio::post(impl_->ioc, [this] {
    beast::error_code ec;
    if (impl_->acceptor) impl_->acceptor->close(ec);
  });
  // The steady clock is not affected by changes to the system time. With a grace of 0 the loop
  // does not wait.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(grace_seconds);
  while (impl_->in_flight.load() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Let the last answers reach their sockets.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The I/O threads end before the pool. Jobs still queued after the grace period are run by the
  // pool's stop, so it can take longer than the grace, and their answers are no longer written
  // because the context has stopped.
  impl_->work.reset();
  impl_->ioc.stop();
  for (auto& t : impl_->io_threads) {
    if (t.joinable()) t.join();
  }
  impl_->io_threads.clear();
  if (impl_->pool) impl_->pool->stop();
}

}  // namespace vornic::http
