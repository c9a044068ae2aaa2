// What the server does with oversized, slow and hostile clients.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/service_fixture.h"

namespace vornic::testing {
namespace {

// A raw connection for requests no well-behaved client would send.
class RawSocket {
 public:
  explicit RawSocket(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    timeval tv{5, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~RawSocket() { close(fd_); }
  bool connected() const { return connected_; }
  // False when the peer refused the bytes (it reset the connection).
  bool send_text(const std::string& text) {
    return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }
  // Everything until the peer closes or the read times out.
  std::string read_all() {
    std::string out;
    char buf[4096];
    while (true) {
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }

 private:
  int fd_;
  bool connected_ = false;
};

class ServerLimits : public ServiceFixture {
 protected:
  void configure(Settings& s) override { s.max_body_bytes = 1024; }
  int port() const { return std::stoi(url("").substr(std::string("http://127.0.0.1:").size())); }
};

TEST_F(ServerLimits, RefusesDeclaredOversizedBodyBeforeReadingIt) {
  RawSocket raw(port());
  ASSERT_TRUE(raw.connected());
  raw.send_text("POST /api/health HTTP/1.1\r\nHost: x\r\nContent-Length: 50000000\r\n\r\n");
  std::string answer = raw.read_all();
  EXPECT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << answer;
}

TEST_F(ServerLimits, ClientStillSendingTheRefusedBodyReadsTheRefusal) {
  // The usual client writes its whole body before it reads, and gives up when a write fails:
  // the connection must stay open to the end of the body, and the refusal must still arrive.
  RawSocket raw(port());
  ASSERT_TRUE(raw.connected());
  raw.send_text("POST /api/health HTTP/1.1\r\nHost: x\r\nContent-Length: 2000000\r\n\r\n");
  std::string part(64 * 1024, 'x');
  int refused = 0;
  for (int i = 0; i < 30; ++i) {
    if (!raw.send_text(part)) ++refused;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(refused, 0);
  std::string answer = raw.read_all();
  EXPECT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << answer.size() << " bytes: " << answer;
}

TEST_F(ServerLimits, RefusesChunkedBodyThatGrowsPastTheLimit) {
  RawSocket raw(port());
  std::string chunk(800, 'x');
  raw.send_text("POST /api/health HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n");
  for (int i = 0; i < 3; ++i) raw.send_text("320\r\n" + chunk + "\r\n");
  raw.send_text("0\r\n\r\n");
  EXPECT_EQ(raw.read_all().rfind("HTTP/1.1 413", 0), 0u);
}

TEST_F(ServerLimits, RefusesHugeHeaders) {
  RawSocket raw(port());
  raw.send_text("GET /api/health HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(40000, 'a') +
                "\r\n\r\n");
  EXPECT_EQ(raw.read_all().rfind("HTTP/1.1 431", 0), 0u);
}

TEST_F(ServerLimits, SlowClientsDoNotStallOthers) {
  std::vector<std::unique_ptr<RawSocket>> slow;
  for (int i = 0; i < 50; ++i) {
    slow.push_back(std::make_unique<RawSocket>(port()));
    slow.back()->send_text("POST /api/health HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nab");
  }
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 20; ++i) EXPECT_EQ(api.get("/api/health").status, 200);
  // Generous: the point is that the answers do not wait for the stalled bodies.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(ServerLimits, KeepsConnectionsAliveAcrossRequests) {
  RawSocket raw(port());
  raw.send_text(
      "GET /api/health HTTP/1.1\r\nHost: x\r\n\r\nGET /api/health HTTP/1.1\r\nHost: x\r\n"
      "Connection: close\r\n\r\n");
  std::string answers = raw.read_all();
  size_t first = answers.find("HTTP/1.1 200");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(answers.find("HTTP/1.1 200", first + 1), std::string::npos);
}

TEST_F(ServerLimits, MalformedRequestLineClosesTheConnection) {
  RawSocket raw(port());
  raw.send_text("this is not http\r\n\r\n");
  raw.read_all();  // must not hang the server
  EXPECT_EQ(api.get("/api/health").status, 200);
}

}  // namespace
}  // namespace vornic::testing
