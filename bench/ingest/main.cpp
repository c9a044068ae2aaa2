// Signed customer messages through the real webhook route from 64 concurrent senders: messages
// per second, p50 and p99, peak memory; once without and once with a subscribed tenant endpoint.
// The store's raw rate of single-row commits on the same file system is the reference.
//   vornic-bench-ingest [seconds per run, default 5]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "core/crypto.h"
#include "core/http_client.h"
#include "core/ids.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/time.h"
#include "http/router.h"
#include "http/server.h"
#include "store/bootstrap.h"
#include "store/db.h"
#include "support/load.h"

namespace {

using namespace vornic;
using SteadyClock = std::chrono::steady_clock;

// Has two users that must agree: ingest stores it sealed in the credentials row, and the request
// function signs each body with it.
constexpr const char* kSecret = "bench-shared-secret";
// Appears both in the credentials row and in each event's company_id.
constexpr const char* kCompany = "comp_bench";

// Single-row commits, one after another, in WAL mode with synchronous=NORMAL.
double raw_commit_rate(const std::filesystem::path& dir, double seconds) {
  store::Db db((dir / "raw.db").string(), "NORMAL");
  db.exec("CREATE TABLE t (id integer PRIMARY KEY, v text NOT NULL)");
  auto until = SteadyClock::now() + std::chrono::duration<double>(seconds);
  uint64_t n = 0;
  auto started = SteadyClock::now();
  while (SteadyClock::now() < until) {
    // A transaction per row makes each insert pay for a full commit, which is the cost being
    // measured.
    store::Transaction tx(db);
    db.execute("INSERT INTO t (v) VALUES (?1)", "row " + std::to_string(n));
    tx.commit();
    ++n;
  }
  double elapsed = std::chrono::duration<double>(SteadyClock::now() - started).count();
  // Uses the measured time, since the last commit may finish after the limit.
  return n / elapsed;
}

// A tenant endpoint on loopback that answers every delivery 200 and counts them.
class Endpoint {
 public:
  // The port in addr stays 0, so the kernel picks a free one and getsockname reads it back. listen
  // comes before the acceptor thread starts, so a client can already connect when the constructor
  // returns.
  Endpoint() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    listen(fd_, 256);
    acceptor_ = std::thread([this] {
      for (;;) {
        int client = accept(fd_, nullptr, nullptr);
        // accept fails once the destructor shuts the socket down, and that is how this thread
        // ends.
        if (client < 0) return;
        std::thread([this, client] { serve(client); }).detach();
      }
    });
  }
  // On Linux, closing a socket does not wake a thread blocked in accept, but shutdown does;
  // without it the join could wait forever.
  ~Endpoint() {
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    acceptor_.join();
  }
  int port() const { return port_; }
  uint64_t deliveries() const { return deliveries_.load(); }

 private:
  // Bytes collect in a buffer, because one read may bring part of a request or several. The inner
  // loop answers each complete request and leaves the rest for the next read.
  void serve(int client) {
    std::string in;
    char buffer[16384];
    for (;;) {
      ssize_t got = read(client, buffer, sizeof buffer);
      if (got <= 0) break;
      in.append(buffer, static_cast<size_t>(got));
      for (;;) {
        size_t head_end = in.find("\r\n\r\n");
        if (head_end == std::string::npos) break;
        std::string head = in.substr(0, head_end);
        // Header names are case-insensitive, so the copy of the head is lowered before the search.
        for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        size_t cl = head.find("content-length:");
        // 15 is the length of "content-length:", and strtoul skips the space after it. Without the
        // header the body counts as empty.
        size_t length =
            cl == std::string::npos ? 0 : std::strtoul(head.c_str() + cl + 15, nullptr, 10);
        // The 4 is the blank line's "\r\n\r\n": a head of 100 bytes with a 50-byte body needs 154
        // bytes before it is taken.
        if (in.size() < head_end + 4 + length) break;
        in.erase(0, head_end + 4 + length);
        deliveries_.fetch_add(1);
        // Content-Length has to match the body, and {"ok":true} is 11 bytes.
        static const std::string answer =
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\n\r\n"
            "{\"ok\":true}";
        if (write(client, answer.data(), answer.size()) < 0) break;
      }
    }
    close(client);
  }

  int fd_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  std::atomic<uint64_t> deliveries_{0};
};

// Holds the client's view, answers received, next to the rows found in the store afterwards.
struct Run {
  bench::LoadResult load;
  int64_t stored = 0;
};

// Each call has its own database file, named after the run, and its own server, so the second run
// does not start with the first one's messages. A null endpoint means no webhook subscription is
// inserted.
Run ingest(const Settings& base, const std::filesystem::path& dir, const std::string& name,
           double seconds, const Endpoint* endpoint) {
  Settings settings = base;
  settings.db_path = (dir / (name + ".db")).string();
  std::string workspace = ids::uuid_hex16("ws_");
  {
    store::Db db(settings.db_path, settings.db_synchronous);
    store::bootstrap_store(db);
    int64_t now = Clock().now_seconds();
    db.execute(
        "INSERT INTO organizations (id, name, slug, created_at, updated_at) VALUES "
        "('org_b', 'Bench', 'bench', ?1, ?1)",
        now);
    db.execute(
        "INSERT INTO workspaces (id, org_id, name, created_at) VALUES (?1, 'org_b', "
        "'Bench', ?2)",
        workspace, now);
    // The secrets are sealed under a key taken from these settings. The server below gets the same
    // settings, so nothing in them may change in between.
    std::string key = keys::credentials(settings);
    db.execute(
        "INSERT INTO arattai_credentials (id, workspace_id, company_id, "
        "access_token_encrypted, primary_shared_secret, phone_number, updated_at) VALUES "
        "('cred_b', ?1, ?2, ?3, ?4, '+919800000001', ?5)",
        workspace, kCompany, crypto::seal(key, "token"), crypto::seal(key, kSecret), now);
    if (endpoint) {
      db.execute(
          "INSERT INTO tenant_webhooks (id, workspace_id, name, url, secret_key, "
          "subscribed_events, created_at, updated_at) VALUES ('wh_b', ?1, 'CRM', ?2, "
          "'whsec_bench', '[\"*\"]', ?3, ?3)",
          workspace, "http://127.0.0.1:" + std::to_string(endpoint->port()) + "/hook", now);
    }
  }

  Clock clock;
  HttpClient http(settings.allow_private_peers);
  http::Router router(http::route_table());
  http::Server server(settings, clock, http, router);
  server.start("127.0.0.1", 0);

  bench::LoadPlan plan;
  plan.port = server.port();
  plan.connections = 64;
  plan.threads = 2;
  plan.seconds = seconds;
  // Each connection plays one customer, so a run has 64 of them; connection 5 is u5 with phone
  // number 919810000005.
  plan.request = [](int connection, uint64_t n) {
    std::string user = "u" + std::to_string(connection);
    // The ack_key joins connection and request number, as in ack_5_17, so no two messages of a run
    // share one.
    std::string body = "{\"event\":\"chat.message.received\",\"company_id\":\"" +
                       std::string(kCompany) + "\",\"entity\":{\"ack_key\":\"ack_" +
                       std::to_string(connection) + "_" + std::to_string(n) +
                       "\",\"type\":\"text\",\"text\":{\"body\":\"Hello, is this in "
                       "stock?\"},\"user\":{\"id\":\"" +
                       user + "\",\"phone_number\":\"9198" + std::to_string(10000000 + connection) +
                       "\",\"name\":\"Customer " + std::to_string(connection) + "\"}}}";
    // The signature covers the exact bytes of the body, so it is computed after the body is
    // complete and nothing may alter the body afterwards.
    std::string signature = crypto::hex_encode(crypto::hmac_sha256(kSecret, body));
    return "POST /api/webhooks/arattai/conversation HTTP/1.1\r\nHost: bench\r\n"
           "Content-Type: application/json\r\nX-Arattai-Signature: " +
           signature + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  Run run;
  run.load = bench::run_load(plan);
  // The server is stopped before the store is opened again to count its messages.
  server.stop(5);
  store::Db db(settings.db_path, settings.db_synchronous);
  run.stored = db.scalar_int("SELECT COUNT(*) FROM messages").value_or(0);
  return run;
}

void report(const char* label, const Run& run, double raw) {
  bench::print_result(label, run.load);
  std::printf("  stored %lld messages; %.0f messages/s is %.2f of the raw commit rate\n",
              static_cast<long long>(run.stored), run.load.per_second(),
              raw > 0 ? run.load.per_second() / raw : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
  log::set_quiet(true);
  char dir_template[] = "/tmp/vornic-bench-ingest-XXXXXX";
  std::filesystem::path dir = mkdtemp(dir_template);

  Settings settings = Settings::from_environment(nullptr);
  // A new random key for each start is enough, since the stores sealed with it are deleted at the
  // end.
  settings.arattai_credentials_key = crypto::random_hex(24);
  settings.allow_private_peers = true;  // the tenant endpoint is on loopback

  std::printf("cores: %u, store directory: %s\n", std::thread::hardware_concurrency(), dir.c_str());
  // Writes to the same directory as the runs, so both use one file system, and takes at most three
  // seconds however long the runs are.
  double raw = raw_commit_rate(dir, std::min(seconds, 3.0));
  std::printf("raw single-row commits (WAL, synchronous=NORMAL): %.0f/s\n", raw);

  report("inbound customer messages, 64 senders", ingest(settings, dir, "plain", seconds, nullptr),
         raw);
  {
    // Lives outside ingest, so it is still listening while the server inside that call runs and
    // stops.
    Endpoint endpoint;
    Run run = ingest(settings, dir, "subscribed", seconds, &endpoint);
    report("inbound customer messages, 64 senders, one subscribed tenant endpoint", run, raw);
    // Read after ingest has returned, when the server has been stopped.
    std::printf("  tenant deliveries: %llu (2 per message, and contact.created per new customer)\n",
                static_cast<unsigned long long>(endpoint.deliveries()));
  }
  // One peak for the whole process: both runs, the server, the load generator and the tenant
  // endpoint together.
  std::printf("peak memory: %.1f MiB\n", bench::peak_memory_mib());
  std::filesystem::remove_all(dir);
  return 0;
}
