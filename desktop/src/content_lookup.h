// Resolving a request of the web view to an embedded file and producing its bytes.
#pragma once

#include <string>
#include <string_view>

#include "content_table.h"

namespace vornic::desktop {

// The entry stored under exactly `path`, or nullptr.
const ContentEntry* find_entry(const ContentTable& table, std::string_view path);

// The lookup rules for a request path (query already removed, percent-decoding done):
// the path itself, then the path with ".html" appended, then "/index.html".
// nullptr only when the table has not even an index page.
const ContentEntry* resolve_request_path(const ContentTable& table, std::string_view path);

// The file's bytes, decompressed from its block. Throws std::runtime_error when the block is
// not a valid Brotli stream of the recorded size.
std::string read_entry(const ContentTable& table, const ContentEntry& entry);

// The content type of a file, from its name's extension ("application/octet-stream" when the
// extension is unknown or missing). Text types carry "; charset=utf-8".
std::string_view content_type_for(std::string_view path);

}  // namespace vornic::desktop
