#pragma once
// A load generator for benchmarks: many keep-alive HTTP/1.1 connections on loopback driven by a
// few threads, recording each request's latency.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vornic::bench {

struct LoadResult {
  uint64_t requests = 0;
  uint64_t failures = 0;  // non-2xx answers or broken connections
  double seconds = 0;
  double p50_ms = 0;
  double p99_ms = 0;
  double max_ms = 0;
  double cpu_seconds = 0;  // of the whole process (service and load generator) during the run
  double per_second() const { return seconds > 0 ? requests / seconds : 0; }
};

struct LoadPlan {
  int port = 0;
  int connections = 64;
  int threads = 2;
  double seconds = 5;
  // Builds the raw request text for the n-th request of a connection.
  std::function<std::string(int connection, uint64_t n)> request;
};

LoadResult run_load(const LoadPlan& plan);
// "label: 12345 req/s, p50 0.41 ms, p99 1.9 ms (n requests, f failures)".
void print_result(const std::string& label, const LoadResult& result);
// Peak resident memory of this process in MiB.
double peak_memory_mib();

}  // namespace vornic::bench
