/*
 * Finds an embedded file for a request path, unpacks it and names its content type. A path is
 * resolved to an entry by binary search with two fallbacks, and the entry's block index then leads
 * to the Brotli data. The tables are only read and each call to read_entry() decompresses afresh
 * into a string the caller owns.
 */
#include "content_lookup.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <stdexcept>
#include <utility>

namespace vornic::desktop {

const ContentEntry* find_entry(const ContentTable& table, std::string_view path) {
  const ContentEntry* begin = table.entries;
  const ContentEntry* end = table.entries + table.entry_count;
  // Binary search, so it relies on the table being sorted by path in byte order; an unsorted table
  // would make existing files appear missing.
  const ContentEntry* it = std::lower_bound(
      begin, end, path, [](const ContentEntry& e, std::string_view p) { return e.path < p; });
  if (it != end && it->path == path) return it;
  return nullptr;
}

const ContentEntry* resolve_request_path(const ContentTable& table, std::string_view path) {
  if (const ContentEntry* exact = find_entry(table, path)) return exact;
  // "/login" finds "/login.html" here; a path matching neither form, even "/missing.png", gets the
  // index page instead of a miss.
  std::string with_html(path);
  with_html += ".html";
  if (const ContentEntry* page = find_entry(table, with_html)) return page;
  return find_entry(table, "/index.html");
}

std::string read_entry(const ContentTable& table, const ContentEntry& entry) {
  if (entry.block >= table.block_count) throw std::runtime_error("content entry names no block");
  const ContentBlock& block = table.blocks[entry.block];
  std::string out(block.size, '\0');
  // In and out value: the buffer's capacity going in, the number of bytes written coming back. A
  // stream that ends short is caught by comparing it with block.size.
  std::size_t decoded = block.size;
  // An empty file is stored as a valid Brotli stream too; decoding into a zero-length buffer
  // still needs a non-null pointer.
  static unsigned char empty_sink;
  auto* dst = block.size ? reinterpret_cast<std::uint8_t*>(out.data()) : &empty_sink;
  BrotliDecoderResult r = BrotliDecoderDecompress(block.compressed_size, block.data, &decoded, dst);
  if (r != BROTLI_DECODER_RESULT_SUCCESS || decoded != block.size) {
    throw std::runtime_error("embedded content block " + std::to_string(entry.block) +
                             " is corrupt");
  }
  return out;
}

namespace {

// Keep the count equal to the number of rows. Too few rows still compile and leave pairs with
// empty keys, which a name such as "a." would match.
constexpr std::array<std::pair<std::string_view, std::string_view>, 34> kTypes{{
    {"html", "text/html; charset=utf-8"},
    {"htm", "text/html; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"cjs", "text/javascript; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"webmanifest", "application/manifest+json"},
    {"txt", "text/plain; charset=utf-8"},
    {"xml", "application/xml"},
    {"csv", "text/csv; charset=utf-8"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"avif", "image/avif"},
    {"ico", "image/x-icon"},
    {"bmp", "image/bmp"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"wasm", "application/wasm"},
    {"pdf", "application/pdf"},
    {"mp3", "audio/mpeg"},
    {"ogg", "audio/ogg"},
    {"wav", "audio/wav"},
    {"mp4", "video/mp4"},
    {"webm", "video/webm"},
    {"zip", "application/zip"},
    {"wgsl", "text/wgsl"},
}};

}  // namespace

std::string_view content_type_for(std::string_view path) {
  std::string_view name = path.substr(path.rfind('/') + 1);  // npos + 1 == 0
  std::size_t dot = name.rfind('.');
  // A leading dot does not start an extension, so ".cookies" counts as having none.
  if (dot == std::string_view::npos || dot == 0) return "application/octet-stream";
  // Only the last extension counts, in lower case: "app.min.JS" is looked up as "js".
  std::string ext(name.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [known, type] : kTypes) {
    if (known == ext) return type;
  }
  return "application/octet-stream";
}

}  // namespace vornic::desktop
