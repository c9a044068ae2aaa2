// The cookie jar's file: cookies in the Netscape text form, one per line, readable by the user
// only. Reading never fails the caller: a missing, unreadable or garbled file reads as no lines
// that matter, and the client starts with whatever valid cookies remain (none, for a corrupt file).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vornic::desktop {

// Creates the directory (mode 0700) and the file (mode 0600) when missing, tightens the file's
// mode when it is wider, and returns its lines. Lines that are not plain text are dropped.
// Returns false in `ok` only when the file could neither be created nor read.
std::vector<std::string> open_cookie_file(const std::filesystem::path& file, bool& ok);

// Replaces the file's content atomically (write to a temporary file with mode 0600, then
// rename). Returns false, leaving the old file in place, when that fails.
bool write_cookie_file(const std::filesystem::path& file, const std::vector<std::string>& lines);

}  // namespace vornic::desktop
