/*
 * Drives an HTTP server on loopback over keep-alive connections and measures latency, CPU time and
 * peak memory. run_load divides the connections among threads, each with its own epoll instance
 * and Conn objects, so latencies are gathered without a lock and merged once at the end. A
 * connection sends its next request only after the whole previous answer has arrived, so the rate
 * follows the server's speed. Past the deadline a connection closes after its current answer, and
 * a thread ends when it has none left.
 */
#include "support/load.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace vornic::bench {

namespace {

using Clock = std::chrono::steady_clock;

// One keep-alive connection, used by a single thread. sent numbers its requests from 0, and in may
// hold part of an answer between reads.
struct Conn {
  int fd = -1;
  int index = 0;
  uint64_t sent = 0;
  std::string out;
  size_t out_pos = 0;
  std::string in;
  Clock::time_point started;
};

// The socket is non-blocking, so connect returns before the connection is made; run_load waits a
// moment before it sends. TCP_NODELAY stops the kernel from holding small requests back.
int open_connection(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  return fd;
}

// True when `in` holds one whole answer; sets `status` and removes it from `in`.
bool take_response(std::string& in, int& status) {
  // An incomplete answer leaves the buffer untouched, so the caller can try again after the next
  // bytes. The body's length comes from Content-Length alone and is 0 without that header.
  size_t head_end = in.find("\r\n\r\n");
  if (head_end == std::string::npos) return false;
  size_t length = 0;
  std::string head = in.substr(0, head_end);
  for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  size_t cl = head.find("content-length:");
  if (cl != std::string::npos) length = std::strtoul(head.c_str() + cl + 15, nullptr, 10);
  if (in.size() < head_end + 4 + length) return false;
  // The code follows the 9 characters of "HTTP/1.1 ", so "HTTP/1.1 204" gives 204.
  status = std::atoi(in.c_str() + 9);
  in.erase(0, head_end + 4 + length);
  return true;
}

// Adds user and system time of the whole process, so a server running in the same process is
// counted along with the load.
double process_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

LoadResult run_load(const LoadPlan& plan) {
  std::mutex mutex;
  std::vector<double> latencies;
  std::atomic<uint64_t> failures{0};
  auto deadline = Clock::now() + std::chrono::duration<double>(plan.seconds);
  auto start = Clock::now();
  double cpu_before = process_cpu_seconds();

  auto worker = [&](int first, int count) {
    int ep = epoll_create1(0);
    std::vector<Conn> conns(static_cast<size_t>(count));
    std::vector<double> local;
    // The clock starts before send, so the latency includes sending but not the time taken to
    // build the request.
    auto begin_request = [&](Conn& c) {
      c.out = plan.request(c.index, c.sent++);
      c.out_pos = 0;
      c.started = Clock::now();
      // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE,
      // which would end the process.
      ssize_t n = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
      if (n > 0) c.out_pos = static_cast<size_t>(n);
    };
    for (int i = 0; i < count; ++i) {
      Conn& c = conns[static_cast<size_t>(i)];
      // Numbers connections across all threads: of 64 on two threads, the second has 32 to 63.
      // Request functions build accounts and customers from it.
      c.index = first + i;
      c.fd = open_connection(plan.port);
      epoll_event ev{};
      // Readable only: requests are small enough to leave in one send.
      ev.events = EPOLLIN;
      // Carries the position in conns, so an event leads straight to its connection.
      ev.data.u32 = static_cast<uint32_t>(i);
      epoll_ctl(ep, EPOLL_CTL_ADD, c.fd, &ev);
    }
    std::vector<epoll_event> events(static_cast<size_t>(count));
    int active = count;
    // Let the connections complete before the first requests go out.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (auto& c : conns) begin_request(c);
    while (active > 0) {
      int n = epoll_wait(ep, events.data(), count, 100);
      for (int k = 0; k < n; ++k) {
        Conn& c = conns[events[static_cast<size_t>(k)].data.u32];
        if (c.fd < 0) continue;
        if (c.out_pos < c.out.size()) {
          ssize_t w = send(c.fd, c.out.data() + c.out_pos, c.out.size() - c.out_pos, MSG_NOSIGNAL);
          if (w > 0) c.out_pos += static_cast<size_t>(w);
        }
        char buf[16384];
        while (true) {
          ssize_t r = recv(c.fd, buf, sizeof buf, 0);
          if (r > 0) {
            c.in.append(buf, static_cast<size_t>(r));
            continue;
          }
          // recv returns 0 when the server has closed the connection. That counts as a failure,
          // and the connection is not opened again.
          if (r == 0) {
            failures.fetch_add(1);
            close(c.fd);
            c.fd = -1;
            --active;
          }
          break;
        }
        int status = 0;
        while (c.fd >= 0 && take_response(c.in, status)) {
          local.push_back(
              std::chrono::duration<double, std::milli>(Clock::now() - c.started).count());
          if (status < 200 || status >= 300) failures.fetch_add(1);
          // Checked only after a full answer, so no request is cut off and a run lasts slightly
          // longer than planned.
          if (Clock::now() >= deadline) {
            close(c.fd);
            c.fd = -1;
            --active;
          } else {
            begin_request(c);
          }
        }
      }
    }
    close(ep);
    std::lock_guard lock(mutex);
    latencies.insert(latencies.end(), local.begin(), local.end());
  };

  std::vector<std::thread> threads;
  int per = plan.connections / plan.threads;
  for (int t = 0; t < plan.threads; ++t) {
    // The last thread takes the remainder: 65 connections on two threads become 32 and 33.
    int count = t == plan.threads - 1 ? plan.connections - per * t : per;
    // The threads call plan.request at the same time, so it must not change shared state without
    // protection.
    threads.emplace_back(worker, per * t, count);
  }
  for (auto& t : threads) t.join();

  LoadResult result;
  // The real duration, including connection setup and the answers that came after the deadline.
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  result.cpu_seconds = process_cpu_seconds() - cpu_before;
  result.requests = latencies.size();
  result.failures = failures.load();
  if (!latencies.empty()) {
    std::sort(latencies.begin(), latencies.end());
    result.p50_ms = latencies[latencies.size() / 2];
    // Of 1000 sorted latencies this is index 990, so nine are at or above it in later places.
    result.p99_ms = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    result.max_ms = latencies.back();
  }
  return result;
}

void print_result(const std::string& label, const LoadResult& r) {
  std::printf(
      "%s: %.0f req/s, p50 %.2f ms, p99 %.2f ms, max %.1f ms (%llu requests, %llu failures); "
      "CPU %.0f us per request, load generator included\n",
      label.c_str(), r.per_second(), r.p50_ms, r.p99_ms, r.max_ms,
      static_cast<unsigned long long>(r.requests), static_cast<unsigned long long>(r.failures),
      r.requests ? r.cpu_seconds * 1e6 / static_cast<double>(r.requests) : 0.0);
  std::fflush(stdout);
}

// Linux reports ru_maxrss in KiB, hence the 1024. It is a high-water mark for the whole process
// and does not drop when memory is freed.
double peak_memory_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

}  // namespace vornic::bench
