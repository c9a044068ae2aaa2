#pragma once
// What a handler sees of an HTTP request, free of the server library's types.
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vornic::http {

struct Request {
  std::string method;  // upper case
  std::string target;  // as received: path and query
  std::string path;    // percent-decoded path without the query
  std::string query_string;
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased, in order
  std::multimap<std::string, std::string> query;             // decoded
  std::map<std::string, std::string> params;                 // dynamic path segments
  std::string body;
  std::string peer_address;    // the socket's remote address
  std::string client_address;  // after the trusted-proxy rule

  // The first value of a header (name matched without regard to case), or empty.
  std::string header(std::string_view name) const;
  bool has_header(std::string_view name) const;
  // The first value of a query parameter, or empty.
  std::string query_param(std::string_view name) const;
  bool has_query(std::string_view name) const;
  std::string param(std::string_view name) const;
  // A cookie's value, percent-decoded once; empty when absent.
  std::string cookie(std::string_view name) const;
};

// Splits "a=1&b=x%20y" into decoded pairs ('+' counts as a blank).
std::multimap<std::string, std::string> parse_query(std::string_view query);

}  // namespace vornic::http
