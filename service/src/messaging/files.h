#pragma once
// Files kept in the store (`tenant_files`) and served at /api/files/tenants/<workspace>/<folder>/
// <stored name>: message attachments, logos, covers, avatars, canned-response media and
// verification documents.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace vornic::store {
class Db;
}

namespace vornic::messaging {

inline constexpr size_t kMaxFileBytes = 10485760;  // 10 MiB
// The largest upload request read at all: the file plus the form around it. Larger bodies are
// refused before they are buffered.
inline constexpr size_t kMaxUploadRequestBytes = 12 * 1024 * 1024;
inline constexpr std::string_view kKycFolder = "documents/kyc";

// Letters, digits, "_", "-" and "/" kept, leading and trailing "/" trimmed (and "//" runs
// collapsed); "uploads" when nothing remains. No dot survives, so a folder never climbs out.
std::string clean_folder(std::string_view folder);
// Every character other than letters, digits, "_", "." and "-" becomes "_" (byte by byte).
std::string safe_file_name(std::string_view name);
// ms + "_" + 26 random base-36 characters (more than 128 bits) + "_" + the safe name.
std::string stored_file_name(int64_t now_ms, std::string_view file_name);

// The type the file is kept under: the declared type (parameters dropped, lower-cased), or,
// when that is missing or generic, the type its extension names; "application/octet-stream"
// when neither says anything.
std::string upload_content_type(std::string_view declared, std::string_view file_name);
// Images (not SVG), audio, video, PDF, office documents, CSV and plain text.
bool is_allowed_upload_type(std::string_view content_type);
// Types a browser may show in the page: images (not SVG), audio, video and PDF.
bool is_inline_type(std::string_view content_type);
bool is_kyc_folder(std::string_view folder);

struct StoredFile {
  std::string id;
  std::string workspace_id;
  std::string folder;
  std::string file_path;
  std::string file_name;
  std::string mime_type;
  int64_t file_size = 0;
  std::string public_url;
};

// Inserts the file (bytes kept in base64).
StoredFile store_file(store::Db& db, int64_t now_ms, std::string_view workspace_id,
                      std::string_view folder, std::string_view file_name,
                      std::string_view mime_type, std::string_view bytes);

struct ServedFile {
  std::string workspace_id;
  std::string folder;
  std::string file_name;
  std::string mime_type;
  std::string bytes;
};

// The file stored under exactly that key (letter case matters), decoded.
std::optional<ServedFile> find_file(store::Db& db, std::string_view file_path);

// The Content-Disposition value: inline for inline types, else attachment, with the name
// percent-encoded (also as RFC 5987 filename*).
std::string content_disposition(std::string_view mime_type, std::string_view file_name);

}  // namespace vornic::messaging
