// The native HTTP client against a small HTTP server on loopback.
#include "http_client.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "main_loop.h"

namespace {

using namespace vornic::desktop;
namespace fs = std::filesystem;

// At least 3 MiB of numbered lines, so a lost, repeated or reordered piece changes the text. Two
// calls give the same bytes, which lets a test compare against a fresh copy.
std::string big_body() {
  std::string s;
  for (int i = 0; s.size() < 3 * 1024 * 1024; ++i) s += "line " + std::to_string(i) + "\n";
  return s;
}

// A server on a free loopback port with its own thread. The constructor returns only once the
// server is running, so tests can send at once. Handlers run on the server's threads, not on the
// test's main loop.
class FakeService {
 public:
  FakeService() {
    server_.Get("/api/hello", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("X-Test", "1");
      res.set_content("hello", "text/plain");
    });
    server_.Get("/api/stream", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain",
                                       [this](size_t offset, httplib::DataSink& sink) {
                                         static const char* parts[] = {"one,", "two,", "three"};
                                         // The offset counts the bytes sent so far: 0 selects
                                         // "one,", 4 selects "two,", and 8 selects "three", after
                                         // which the sink is closed. The pause before the second
                                         // and third parts gives the client time to see the first
                                         // on its own.
                                         std::size_t i = offset == 0 ? 0 : offset == 4 ? 1 : 2;
                                         if (i > 0) pause(100);
                                         sink.write(parts[i], std::strlen(parts[i]));
                                         if (i == 2) sink.done();
                                         return true;
                                       });
    });
    server_.Get("/api/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(big_body(), "application/octet-stream");
    });
    server_.Post("/api/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_header("X-Method", req.method);
      res.set_header("X-Content-Type", req.get_header_value("Content-Type"));
      res.set_content(req.body, "application/octet-stream");
    });
    server_.Put("/api/echo", [](const httplib::Request& req, httplib::Response& res) {
      // Echoes the header's text, so a request without the header gives "length=" and one with an
      // explicit zero gives "length=0".
      res.set_content("length=" + req.get_header_value("Content-Length"), "text/plain");
    });
    server_.Get("/api/set-cookie", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Set-Cookie", "vornic_session=s3cret; Path=/; HttpOnly; Max-Age=3600");
      res.set_content("{}", "application/json");
    });
    server_.Get("/api/whoami", [](const httplib::Request& req, httplib::Response& res) {
      // Shows which cookies the client sent; the body is empty when it sent none.
      res.set_content(req.get_header_value("Cookie"), "text/plain");
    });
    server_.Get("/api/redirect-in", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/api/hello");
    });
    server_.Get("/api/redirect-out", [this](const httplib::Request&, httplib::Response& res) {
      // The same port under another host name. Origins compare hosts as text, so localhost is
      // outside a scope made for 127.0.0.1.
      res.set_redirect("http://localhost:" + std::to_string(port_) + "/api/hello");
    });
    server_.Get("/api/slow", [this](const httplib::Request&, httplib::Response& res) {
      pause(5000);
      res.set_content("late", "text/plain");
    });
    server_.Get("/api/empty",
                [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    // One request per connection: idle keep-alive connections would hold the fake's threads.
    server_.set_keep_alive_max_count(1);
    // Binding is separate from listening, so the port is known before the thread starts and before
    // any handler or url() reads it.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~FakeService() {
    // Set before stop() so that a handler inside pause() returns within about 10 ms; otherwise the
    // join could wait out the five seconds of /api/slow. The join itself is required, since
    // destroying a joinable std::thread ends the process.
    stopping_ = true;
    server_.stop();
    thread_.join();
  }

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  Origin origin() const { return *parse_origin(url("/")); }

 private:
  // Sleeps up to `ms`, cut short when the server stops.
  void pause(int ms) {
    // Sleeps in steps of 10 ms and looks at the flag between them: 100 gives ten steps, and
    // anything below 10 gives none.
    for (int i = 0; i < ms / 10 && !stopping_; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  httplib::Server server_;
  int port_ = 0;
  // Atomic because the test's thread sets it while handler threads read it.
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// What the callbacks of one request have reported so far. A head alone does not set done; the end
// of the body or an error does.
struct Outcome {
  std::optional<FetchHead> head;
  std::optional<std::string> error;
  std::string body;
  int chunks = 0;
  bool done = false;
};

class NativeHttpClientTest : public ::testing::Test {
 protected:
  NativeHttpClientTest()
      : dir_(fs::temp_directory_path() / ("vornic-http-" + std::to_string(::getpid()))) {
    fs::remove_all(dir_);
  }
  ~NativeHttpClientTest() override { fs::remove_all(dir_); }

  fs::path jar() const { return dir_ / ".cookies"; }
  // Each call makes a new client on the same jar file, which is how a test plays a restart of the
  // host.
  std::unique_ptr<NativeHttpClient> client() {
    return std::make_unique<NativeHttpClient>(UrlScope(service_.origin()), jar());
  }

  static FetchRequest get(const std::string& url) {
    FetchRequest r;
    r.url = url;
    return r;
  }

  // Starts a request; the outcome fills in as the main loop runs.
  static std::shared_ptr<Outcome> start(NativeHttpClient& c, FetchRequest r) {
    // Both callbacks hold a share, so the outcome outlives the test's own pointer if an answer
    // comes late.
    auto out = std::make_shared<Outcome>();
    c.fetch(
        std::move(r), [out](FetchHead h) { out->head = std::move(h); },
        [out](std::string e) {
          out->error = std::move(e);
          out->done = true;
        });
    return out;
  }

  // Reads the body to its end, one read at a time.
  static void read_all(NativeHttpClient& c, const std::shared_ptr<Outcome>& out) {
    // Waits for either result, as a failed request never delivers a head; the next line then shows
    // the error text.
    ASSERT_TRUE(run_until([&] { return out->head || out->error; }));
    ASSERT_TRUE(out->head) << out->error.value_or("");
    while (!out->done) {
      bool answered = false;
      // The next read is not issued until this one has answered, so at most one is pending for the
      // body.
      c.read_body(
          out->head->rid,
          [&, out](BodyChunk chunk) {
            out->body += chunk.bytes;
            // The closing chunk may be empty, so just those with bytes count as parts.
            if (!chunk.bytes.empty()) ++out->chunks;
            out->done = chunk.done;
            answered = true;
          },
          [&, out](std::string e) {
            out->error = std::move(e);
            // An error also ends the body, otherwise the loop would go on reading a request that
            // has failed.
            out->done = true;
            answered = true;
          });
      ASSERT_TRUE(run_until([&] { return answered; }));
    }
  }

  std::shared_ptr<Outcome> fetch_all(NativeHttpClient& c, FetchRequest r) {
    auto out = start(c, std::move(r));
    read_all(c, out);
    return out;
  }

  static std::string file_text(const fs::path& p) {
    std::ifstream in(p);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Clients are local to the tests, so they are gone before the server stops and the directory is
  // removed.
  FakeService service_;
  fs::path dir_;
};

TEST_F(NativeHttpClientTest, AnswersStatusHeadersAndBody) {
  auto c = client();
  auto out = fetch_all(*c, get(service_.url("/api/hello")));
  EXPECT_EQ(out->head->status, 200);
  EXPECT_EQ(out->head->status_text, "OK");
  EXPECT_EQ(out->head->url, service_.url("/api/hello"));
  // Looks for the exact pair, so the header name must come through in the letter case the server
  // sent.
  EXPECT_NE(std::find(out->head->headers.begin(), out->head->headers.end(),
                      std::pair<std::string, std::string>("X-Test", "1")),
            out->head->headers.end());
  EXPECT_EQ(out->body, "hello");
  EXPECT_FALSE(out->error);
  EXPECT_EQ(c->in_flight(), 0u);  // released once the body ended
}

TEST_F(NativeHttpClientTest, HeadersArriveBeforeTheBodyAndTheBodyStreams) {
  auto c = client();
  FetchRequest r = get(service_.url("/api/stream"));
  r.headers = {{"Accept-Encoding", "identity"}};  // the fake would buffer a compressed stream
  auto out = start(*c, r);
  ASSERT_TRUE(run_until([&] { return out->head.has_value(); }));
  read_all(*c, out);
  EXPECT_EQ(out->body, "one,two,three");
  // Two and not three, because neighbouring parts may arrive merged in one chunk.
  EXPECT_GE(out->chunks, 2);  // parts came as they were sent, not all at the end
}

TEST_F(NativeHttpClientTest, ManyRequestsInFlightAtOnce) {
  auto c = client();
  std::vector<std::shared_ptr<Outcome>> all;
  for (int i = 0; i < 24; ++i) {
    all.push_back(start(*c, get(service_.url(i % 2 ? "/api/stream" : "/api/hello"))));
  }
  // Checked before the main loop has run, so a request counts as in flight from the call to fetch
  // onwards.
  EXPECT_EQ(c->in_flight(), 24u);
  // Bodies are read one after another while the others wait, so this also shows that unread
  // answers keep their data and do not get mixed up.
  for (std::size_t i = 0; i < all.size(); ++i) {
    read_all(*c, all[i]);
    EXPECT_EQ(all[i]->body, i % 2 ? "one,two,three" : "hello");
  }
  EXPECT_EQ(c->in_flight(), 0u);
}

TEST_F(NativeHttpClientTest, LargeBodyReadLateArrivesWhole) {
  auto c = client();
  auto out = start(*c, get(service_.url("/api/big")));
  ASSERT_TRUE(run_until([&] { return out->head.has_value(); }));
  // A condition that is never true lets the main loop run for the full limit, so data can pile up
  // unread.
  run_until([] { return false; }, 300);  // the page does not read for a while
  read_all(*c, out);
  EXPECT_EQ(out->body, big_body());
}

TEST_F(NativeHttpClientTest, SendsMethodHeadersAndBinaryBody) {
  auto c = client();
  FetchRequest post = get(service_.url("/api/echo"));
  post.method = "POST";
  post.headers = {{"Content-Type", "application/json"}};
  // The length is needed for the NUL in the middle: ten bytes, of which \x00 and \xff are the
  // seventh and eighth.
  post.body = std::string("{\"a\":\"\x00\xff\"}", 10);
  auto out = fetch_all(*c, post);
  EXPECT_EQ(out->body, *post.body);
  auto has = [&](const char* name, const char* value) {
    return std::find(out->head->headers.begin(), out->head->headers.end(),
                     std::pair<std::string, std::string>(name, value)) != out->head->headers.end();
  };
  EXPECT_TRUE(has("X-Method", "POST"));
  EXPECT_TRUE(has("X-Content-Type", "application/json"));

  FetchRequest put = get(service_.url("/api/echo"));
  // A PUT without a body must still announce a length of zero, not leave the header out.
  put.method = "PUT";
  EXPECT_EQ(fetch_all(*c, put)->body, "length=0");
}

TEST_F(NativeHttpClientTest, RedirectsStayInScope) {
  auto c = client();
  // The head's address is the final one, after the redirect, not the one asked for.
  auto followed = fetch_all(*c, get(service_.url("/api/redirect-in")));
  EXPECT_EQ(followed->head->status, 200);
  EXPECT_EQ(followed->head->url, service_.url("/api/hello"));
  EXPECT_EQ(followed->body, "hello");

  FetchRequest manual = get(service_.url("/api/redirect-in"));
  // With no redirects allowed, the 302 itself is the answer and not an error.
  manual.max_redirections = 0;
  auto as_is = fetch_all(*c, manual);
  EXPECT_EQ(as_is->head->status, 302);
  EXPECT_EQ(as_is->head->status_text, "Found");

  auto out = start(*c, get(service_.url("/api/redirect-out")));
  ASSERT_TRUE(run_until([&] { return out->done; }));
  // The refusal comes in place of a head, so the page learns nothing of the redirecting answer but
  // the refused address.
  EXPECT_FALSE(out->head);
  std::string target = "http://localhost:" + service_.url("").substr(17) + "/api/hello";
  EXPECT_EQ(out->error, "url not allowed on the configured scope: " + target);
}

TEST_F(NativeHttpClientTest, CookiesPersistAcrossClients) {
  {
    // The block destroys this client before the next one opens the jar, so the cookie can reach
    // the second client only through the file.
    auto c = client();
    fetch_all(*c, get(service_.url("/api/set-cookie")));
    // Written back as soon as the response set it, not only at exit.
    EXPECT_NE(file_text(jar()).find("vornic_session\ts3cret"), std::string::npos);
    struct stat st {};
    ::stat(jar().c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(fetch_all(*c, get(service_.url("/api/whoami")))->body, "vornic_session=s3cret");
  }
  {
    auto c = client();  // a new run of the host
    EXPECT_EQ(fetch_all(*c, get(service_.url("/api/whoami")))->body, "vornic_session=s3cret");
  }
  std::ofstream(jar(), std::ios::trunc) << "\x01\x02 not a cookie file \xff\n{]\n";
  {
    auto c = client();
    // Lines that are no cookies do not count as a failure to load: the jar stays in use and just
    // starts out without cookies.
    EXPECT_TRUE(c->jar_loaded());
    EXPECT_EQ(fetch_all(*c, get(service_.url("/api/whoami")))->body, "");
  }
  EXPECT_EQ(file_text(jar()).find("not a cookie file"), std::string::npos);  // rewritten clean
}

TEST_F(NativeHttpClientTest, CancellingEndsPendingCalls) {
  auto c = client();
  auto slow = start(*c, get(service_.url("/api/slow")));
  run_until([] { return false; }, 100);
  ASSERT_EQ(c->in_flight(), 1u);
  // Request ids start at 1 for each client, so this is the slow request above. The main loop does
  // not run between this call and the check, so the error must be delivered from inside cancel.
  c->cancel(1);
  EXPECT_EQ(slow->error, kRequestCancelled);
  EXPECT_EQ(c->in_flight(), 0u);

  FetchRequest named = get(service_.url("/api/slow"));
  // The caller picks this name, so it can cancel a request before any head has told it the request
  // id.
  named.signal_id = "abort-7";
  auto by_signal = start(*c, named);
  c->cancel_signal("abort-7");
  EXPECT_EQ(by_signal->error, kRequestCancelled);

  auto streaming = start(*c, get(service_.url("/api/stream")));
  ASSERT_TRUE(run_until([&] { return streaming->head.has_value(); }));
  bool ended = false;
  // Left pending on purpose, with callbacks that ignore their answer, so the cancel below meets a
  // read in progress.
  c->read_body(
      streaming->head->rid, [&](BodyChunk) {}, [](std::string) {});
  c->cancel_body(streaming->head->rid);
  // Once the body is cancelled its id is unknown, and the refusal comes within the call itself;
  // the check of ended below runs without the main loop.
  c->read_body(
      streaming->head->rid, [&](BodyChunk) {},
      [&](std::string e) {
        ended = true;
        EXPECT_EQ(e, "invalid request id " + std::to_string(streaming->head->rid));
      });
  EXPECT_TRUE(ended);
  EXPECT_EQ(c->in_flight(), 0u);
}

TEST_F(NativeHttpClientTest, BodilessAnswersAndFailures) {
  auto c = client();
  // A 204 has no body, yet it is read like any other answer, and the read must report the end and
  // not wait for data.
  auto empty = fetch_all(*c, get(service_.url("/api/empty")));
  EXPECT_EQ(empty->head->status, 204);
  EXPECT_EQ(empty->body, "");

  FetchRequest head = get(service_.url("/api/hello"));
  // The answer to HEAD may announce the length of "hello" but carries no bytes, so the read must
  // end without them.
  head.method = "HEAD";
  EXPECT_EQ(fetch_all(*c, head)->head->status, 200);

  // Nothing listens on port 9 (discard) of 127.0.0.2, which is outside the scope anyway:
  // point a scope at a closed port instead.
  NativeHttpClient closed(UrlScope(*parse_origin("http://127.0.0.1:9")), dir_ / ".cookies2");
  // The address is inside this client's own scope, so the failure comes from the connection and
  // not from the allow-list. Its wording is left open; the test asks only that there is some text
  // and that the request is released.
  auto refused = start(closed, get("http://127.0.0.1:9/api/hello"));
  ASSERT_TRUE(run_until([&] { return refused->done; }));
  ASSERT_TRUE(refused->error);
  EXPECT_FALSE(refused->error->empty());
  EXPECT_EQ(closed.in_flight(), 0u);
}

}  // namespace
