/*
 * Decides how uploaded files are named, typed, stored and presented. The upload path cleans the
 * folder and settles the type with the helpers here, then store_file writes one row with the bytes
 * in base64. find_file reads that row back by its exact key, and content_disposition decides
 * between showing and downloading. Accepting an upload and showing it inline rest on the same
 * media checks, so widening is_image or is_media_of changes both.
 */
#include "messaging/files.h"

#include <array>
#include <stdexcept>

#include "core/crypto.h"
#include "core/ids.h"
#include "core/text.h"
#include "store/db.h"

namespace vornic::messaging {

namespace {

constexpr std::string_view kInsertFile =
    "INSERT INTO tenant_files (id, workspace_id, folder, file_path, file_name, mime_type, "
    "file_size, file_data, public_url, created_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";
// find_file reads these columns by position, so their order must match its r.text calls.
constexpr std::string_view kFileByPath =
    "SELECT workspace_id, folder, file_name, mime_type, file_data FROM tenant_files "
    "WHERE file_path = ?1";

// A stored name keeps at most this many characters of the uploaded name (its end, so that the
// extension stays).
constexpr size_t kMaxSafeNameChars = 200;

// Plain ranges do not depend on the locale and accept negative char values, which std::isalnum
// does not.
bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

struct Extension {
  std::string_view ext;
  std::string_view type;
};
// Keys are lower-case and without the dot, as upload_content_type looks them up. An entry only
// names a type: a new document type must also be in kDocumentTypes to be accepted.
constexpr std::array<Extension, 33> kExtensions = {{
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"bmp", "image/bmp"},
    {"avif", "image/avif"},
    {"heic", "image/heic"},
    {"heif", "image/heif"},
    {"mp3", "audio/mpeg"},
    {"m4a", "audio/mp4"},
    {"aac", "audio/aac"},
    {"ogg", "audio/ogg"},
    {"oga", "audio/ogg"},
    {"opus", "audio/opus"},
    {"wav", "audio/wav"},
    {"amr", "audio/amr"},
    {"mp4", "video/mp4"},
    {"m4v", "video/mp4"},
    {"mov", "video/quicktime"},
    {"webm", "video/webm"},
    {"3gp", "video/3gpp"},
    {"pdf", "application/pdf"},
    {"doc", "application/msword"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"xls", "application/vnd.ms-excel"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"ppt", "application/vnd.ms-powerpoint"},
    {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {"odt", "application/vnd.oasis.opendocument.text"},
    {"ods", "application/vnd.oasis.opendocument.spreadsheet"},
    {"csv", "text/csv"},
    {"txt", "text/plain"},
}};

constexpr std::array<std::string_view, 14> kDocumentTypes = {
    "application/pdf",
    "application/msword",
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
    "application/vnd.ms-excel",
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
    "application/vnd.ms-powerpoint",
    "application/vnd.openxmlformats-officedocument.presentationml.presentation",
    "application/vnd.oasis.opendocument.text",
    "application/vnd.oasis.opendocument.spreadsheet",
    "application/vnd.oasis.opendocument.presentation",
    "text/csv",
    "application/csv",
    "text/comma-separated-values",
    "text/plain",
};

// A media type's own part: no parameters, lower-case.
std::string essence(std::string_view type) {
  return to_lower(trim(type.substr(0, type.find(';'))));
}

// top includes the slash, and something must follow it: "image/png" passes, "image/" does not.
// Refusing spaces, quotes and line breaks matters because an accepted type is later sent as a
// response header.
bool is_media_of(std::string_view type, std::string_view top) {
  if (!type.starts_with(top) || type.size() <= top.size()) return false;
  for (char c : type.substr(top.size())) {
    if (!is_ascii_alnum(c) && std::string_view("+-._").find(c) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// SVG can carry scripts, so any subtype containing "svg" is left out. The type must already be
// lower-case.
bool is_image(std::string_view type) {
  return is_media_of(type, "image/") && type.find("svg") == std::string_view::npos;
}

// RFC 5987 attr-char: everything else is percent-encoded in filename*.
std::string ext_value_encode(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Bytes are taken as unsigned so that the shift gives a hex index from 0 to 15. The two UTF-8
  // bytes C3 A9 become "%C3%A9".
  for (unsigned char c : text) {
    if (is_ascii_alnum(static_cast<char>(c)) ||
        std::string_view("!#$&+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

}  // namespace

// A slash is kept only after another kept character, which drops leading and doubled ones; other
// characters vanish without a mark. "/a//b c/" becomes "a/bc", and "../../x" becomes "x".
std::string clean_folder(std::string_view folder) {
  std::string kept;
  for (char c : folder) {
    if (is_ascii_alnum(c) || c == '_' || c == '-') {
      kept.push_back(c);
    } else if (c == '/' && !kept.empty() && kept.back() != '/') {
      kept.push_back(c);
    }
  }
  while (!kept.empty() && kept.back() == '/') kept.pop_back();
  return kept.empty() ? "uploads" : kept;
}

std::string safe_file_name(std::string_view name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (is_ascii_alnum(static_cast<char>(c)) || c == '_' || c == '.' || c == '-') {
      // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so a two-byte letter
      // followed by ".png" gives "_.png".
      out.push_back(static_cast<char>(c));
    } else if ((c & 0xC0) != 0x80) {
      out.push_back('_');  // one mark per character, not per byte of its UTF-8 form
    }
  }
  // out holds ASCII alone by now, so cutting by bytes cannot split a character.
  if (out.size() > kMaxSafeNameChars) out = out.substr(out.size() - kMaxSafeNameChars);
  return out;
}

std::string stored_file_name(int64_t now_ms, std::string_view file_name) {
  return std::to_string(now_ms) + "_" + crypto::random_base36(26) + "_" + safe_file_name(file_name);
}

// A specific declared type wins even if the extension disagrees. "application/octet-stream" with
// "Scan.PDF" gives "application/pdf"; "a.tar.gz" looks up "gz", finds nothing and stays generic,
// which is_allowed_upload_type refuses.
std::string upload_content_type(std::string_view declared, std::string_view file_name) {
  std::string type = essence(declared);
  if (!type.empty() && type != "application/octet-stream" && type != "binary/octet-stream") {
    return type;
  }
  size_t dot = file_name.rfind('.');
  if (dot != std::string_view::npos) {
    std::string ext = to_lower(file_name.substr(dot + 1));
    for (const auto& e : kExtensions) {
      if (e.ext == ext) return std::string(e.type);
    }
  }
  return "application/octet-stream";
}

bool is_allowed_upload_type(std::string_view content_type) {
  std::string type = essence(content_type);
  if (is_image(type) || is_media_of(type, "audio/") || is_media_of(type, "video/")) return true;
  for (auto t : kDocumentTypes) {
    if (type == t) return true;
  }
  return false;
}

bool is_inline_type(std::string_view content_type) {
  std::string type = essence(content_type);
  return is_image(type) || is_media_of(type, "audio/") || is_media_of(type, "video/") ||
         type == "application/pdf";
}

// The added slash keeps siblings apart: "documents/kyc/x" matches, "documents/kyc-old" does not.
bool is_kyc_folder(std::string_view folder) {
  return folder == kKycFolder || folder.starts_with(std::string(kKycFolder) + "/");
}

// Size, type and folder are not checked here; callers must do that first, as post_upload does.
StoredFile store_file(store::Db& db, int64_t now_ms, std::string_view workspace_id,
                      std::string_view folder, std::string_view file_name,
                      std::string_view mime_type, std::string_view bytes) {
  StoredFile f;
  f.id = ids::timed("file_", now_ms, 5);
  f.workspace_id = std::string(workspace_id);
  f.folder = std::string(folder);
  f.file_path =
      "tenants/" + f.workspace_id + "/" + f.folder + "/" + stored_file_name(now_ms, file_name);
  f.file_name = std::string(file_name);
  f.mime_type = std::string(mime_type);
  // This is the length of the original bytes, not of the longer base64 text.
  f.file_size = static_cast<int64_t>(bytes.size());
  f.public_url = "/api/files/" + f.file_path;
  // The arguments follow the column order of kInsertFile. created_at is in whole seconds, although
  // now_ms is in milliseconds.
  db.execute(kInsertFile, f.id, f.workspace_id, f.folder, f.file_path, f.file_name, f.mime_type,
             f.file_size, crypto::base64_encode(bytes), f.public_url, now_ms / 1000);
  return f;
}

// An unknown key gives nullopt, while a row that cannot be decoded throws, so get_file answers 404
// for the first and 500 for the second.
std::optional<ServedFile> find_file(store::Db& db, std::string_view file_path) {
  auto row = db.first(
      kFileByPath,
      [](const store::Row& r) {
        // The base64 text travels beside the file, whose bytes stay empty until decoded below.
        return std::pair{ServedFile{r.text(0), r.text(1), r.text(2), r.text(3), {}}, r.text(4)};
      },
      file_path);
  if (!row) return std::nullopt;
  auto bytes = crypto::base64_decode(row->second);
  if (!bytes) throw std::runtime_error("stored file " + std::string(file_path) + " is not base64");
  row->first.bytes = std::move(*bytes);
  return std::move(row->first);
}

// Clients that understand filename* prefer it; the plain filename serves the others. For "a b.png"
// as image/png the value starts with inline and ends with "a%20b.png".
std::string content_disposition(std::string_view mime_type, std::string_view file_name) {
  std::string kind = is_inline_type(mime_type) ? "inline" : "attachment";
  return kind + "; filename=\"" + uri_component_encode(file_name) + "\"; filename*=UTF-8''" +
         ext_value_encode(file_name);
}

}  // namespace vornic::messaging
