/*
 * Answers GET and HEAD with files from the configured static directory. The request path is
 * normalised and placed under the root, then a short list of candidates is tried in order and the
 * first readable file wins. Paths that look like pages end at the root's index.html, so a deep
 * link into a single-page application still loads it, while a missing asset gets a 404. Files are
 * read whole from disk on each request, and the name decides content type and caching.
 */
#include "http/static_files.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/settings.h"
#include "core/text.h"

namespace vornic::http {

namespace fs = std::filesystem;

// Compares the ending without regard to case. The dot is part of each ending, so ".js" does not
// match "app.mjs" and the order of the table does not matter. Unknown endings are sent as plain
// bytes.
std::string content_type_for(std::string_view name) {
  static const std::pair<const char*, const char*> types[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain; charset=utf-8"},
      {".xml", "application/xml"},
      {".webmanifest", "application/manifest+json"},
      {".mp3", "audio/mpeg"},
      {".wav", "audio/wav"},
      {".pdf", "application/pdf"},
  };
  std::string lower = to_lower(name);
  for (const auto& [ext, type] : types) {
    if (lower.ends_with(ext)) return type;
  }
  return "application/octet-stream";
}

namespace {

// Vite names built assets "name-<hash>.ext" under assets/.
bool is_content_hashed(const std::string& relative) {
  if (!relative.starts_with("assets/")) return false;
  auto name = fs::path(relative).stem().string();
  size_t dash = name.rfind('-');
  // At least eight characters must follow the last dash of the stem. "index-BxK3f9Qa" has 14
  // characters with the dash at 5, and 14 - 5 - 1 = 8 passes; "app-logo" leaves 4 and does not.
  // Only the length is tested, not the characters.
  return dash != std::string::npos && name.size() - dash - 1 >= 8;
}

// False only if the file cannot be opened. An empty file gives an empty body and true.
bool read_file(const fs::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  out = buffer.str();
  return true;
}

// The file under `root` for a decoded request path, refusing anything that leaves the root.
std::optional<fs::path> resolve(const fs::path& root, std::string_view path) {
  // The operating system ends a path at the first NUL, so the file opened would differ from the
  // path checked.
  if (path.find('\0') != std::string_view::npos) return std::nullopt;
  // The leading slash has to go, because joining an absolute path to root would replace root.
  // Normalising then resolves the dots: "/css/../app.js" becomes "app.js" and "/a/../../x" becomes
  // "../x".
  fs::path relative = fs::path(std::string(path)).relative_path().lexically_normal();
  if (relative.empty() || relative == ".") return root / "index.html";
  auto first = relative.begin();
  // After normalising, ".." can remain only at the front of a relative path, so looking at the
  // first part is enough.
  if (first != relative.end() && first->string() == "..") return std::nullopt;
  return root / relative;
}

}  // namespace

Response serve_static(const Settings& settings, const Request& request) {
  if (request.method != "GET" && request.method != "HEAD") {
    Response r = Response::empty(405);
    r.header("Allow", "GET, HEAD");
    return r;
  }
  if (settings.static_dir.empty()) return Response::text(404, "Not found\n");
  std::error_code ec;
  fs::path root = fs::weakly_canonical(settings.static_dir, ec);
  // A missing or wrong directory gives a 404 per request and is looked up anew each time.
  if (ec || !fs::is_directory(root, ec)) return Response::text(404, "Not found\n");

  auto target = resolve(root, request.path);
  if (!target) return Response::text(404, "Not found\n");
  std::vector<fs::path> candidates{*target};
  // "/pricing" tries pricing, then pricing.html and finally index.html.
  if (target->extension().empty()) candidates.push_back(target->string() + ".html");
  // A missing "/app.js" must not receive index.html, or the browser would get HTML where it
  // expects a script.
  bool looks_like_page =
      fs::path(request.path).extension().empty() || fs::path(request.path).extension() == ".html";
  if (looks_like_page) candidates.push_back(root / "index.html");

  for (const auto& candidate : candidates) {
    // Skips directories as well as missing files, so a directory named docs does not hide
    // docs.html.
    if (!fs::is_regular_file(candidate, ec)) continue;
    Response r;
    if (!read_file(candidate, r.body)) continue;
    r.status = 200;
    r.content_type = content_type_for(candidate.filename().string());
    // Forward slashes on every platform, as the "assets/" test expects.
    std::string relative = fs::relative(candidate, root, ec).generic_string();
    if (is_content_hashed(relative)) {
      // 31536000 seconds are 365 days. This suits hashed names, where changed content gets a new
      // name.
      r.header("Cache-Control", "public,max-age=31536000,immutable");
    } else {
      // The browser may keep a copy but must ask before using it. For index.html this matters,
      // because it names the current hashed assets.
      r.header("Cache-Control", "no-cache");
    }
    // Makes browsers keep to the content type given instead of guessing one from the bytes.
    r.header("X-Content-Type-Options", "nosniff");
    return r;
  }
  return Response::text(404, "Not found\n");
}

}  // namespace vornic::http
