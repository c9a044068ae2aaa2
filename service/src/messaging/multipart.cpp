/*
 * Reads multipart/form-data bodies in two steps: form_boundary takes the delimiter text out of a
 * content type, and parse_form_data cuts the body at that delimiter into parts. Content types and
 * part dispositions both go through parse_header_value, so quoting and escapes work the same in
 * each. One malformed part rejects the whole body, so a caller gets a complete form or nothing.
 * Names and types are copied out, while part data stays a view into the body.
 */
#include "messaging/multipart.h"

#include "core/text.h"

namespace vornic::messaging {

namespace {

constexpr std::string_view kCrlf = "\r\n";

bool is_boundary_char(char c) {
  // RFC 2046 bchars: DIGIT / ALPHA / "'()+_,-./:=?" and space (not last).
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("'()+_,-./:=? ").find(c) != std::string_view::npos;
}

struct Parameter {
  std::string name;  // lower-cased
  std::string value;
};

// "form-data; name=\"file\"; filename=\"a b.png\"" -> the leading value and the parameters.
// Quoted values may hold ";" and backslash escapes.
std::string parse_header_value(std::string_view text, std::vector<Parameter>& parameters) {
  size_t i = text.find(';');
  std::string head = to_lower(trim(text.substr(0, i)));
  while (i != std::string_view::npos && i < text.size()) {
    ++i;  // past ';'
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    size_t name_end = i;
    while (name_end < text.size() && text[name_end] != '=' && text[name_end] != ';') ++name_end;
    Parameter p;
    p.name = to_lower(trim(text.substr(i, name_end - i)));
    i = name_end;
    if (i < text.size() && text[i] == '=') {
      ++i;
      while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
      if (i < text.size() && text[i] == '"') {
        ++i;
        while (i < text.size() && text[i] != '"') {
          // The backslash is dropped and the next character taken literally, so an escaped quote
          // becomes part of the value instead of ending it.
          if (text[i] == '\\' && i + 1 < text.size()) ++i;
          p.value.push_back(text[i++]);
        }
        if (i < text.size()) ++i;  // closing quote
        while (i < text.size() && text[i] != ';') ++i;
      } else {
        size_t end = text.find(';', i);
        p.value = std::string(
            trim(text.substr(i, end == std::string_view::npos ? text.size() - i : end - i)));
        // npos ends the outer loop; otherwise i rests on the ';' that the next round steps over.
        i = end;
      }
    } else if (i >= text.size()) {
      i = std::string_view::npos;
    }
    if (!p.name.empty()) parameters.push_back(std::move(p));
  }
  return head;
}

// RFC 5987 ext-value: charset'language'percent-encoded; only UTF-8 (and its ASCII subset) is
// taken.
std::optional<std::string> decode_ext_value(std::string_view value) {
  // For UTF-8''a%20b the quotes sit at 5 and 6, the language between them is empty, and a%20b is
  // what gets decoded.
  size_t first = value.find('\'');
  if (first == std::string_view::npos) return std::nullopt;
  size_t second = value.find('\'', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  std::string charset = to_lower(value.substr(0, first));
  if (charset != "utf-8" && charset != "us-ascii") return std::nullopt;
  return uri_decode(value.substr(second + 1));
}

// Browsers of old sent the whole client path; only its last segment is the name.
std::string base_name(std::string name) {
  size_t cut = name.find_last_of("/\\");
  return cut == std::string::npos ? name : name.substr(cut + 1);
}

// Returns false for a header line without a colon, a disposition other than form-data, or no
// disposition at all. Headers other than the two handled here are skipped.
bool parse_part_headers(std::string_view block, FormPart& part) {
  bool disposition_seen = false;
  size_t start = 0;
  while (start < block.size()) {
    size_t end = block.find(kCrlf, start);
    std::string_view line =
        block.substr(start, end == std::string_view::npos ? block.size() - start : end - start);
    start = end == std::string_view::npos ? block.size() : end + kCrlf.size();
    if (line.empty()) continue;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    std::string name = to_lower(trim(line.substr(0, colon)));
    std::string_view value = trim(line.substr(colon + 1));
    if (name == "content-disposition") {
      std::vector<Parameter> params;
      if (parse_header_value(value, params) != "form-data") return false;
      disposition_seen = true;
      std::optional<std::string> extended;
      for (const auto& p : params) {
        if (p.name == "name") part.name = p.value;
        if (p.name == "filename") part.filename = base_name(p.value);
        if (p.name == "filename*") extended = decode_ext_value(p.value);
      }
      // Applied after the loop so that filename* wins over filename in either order; if it could
      // not be decoded, the plain filename stays.
      if (extended) part.filename = base_name(*extended);
    } else if (name == "content-type") {
      part.content_type = std::string(value);
    }
  }
  return disposition_seen;
}

}  // namespace

// Names are compared exactly, case included. The pointer leads into parts, so it dies with the
// FormData or when parts is changed.
const FormPart* FormData::field(std::string_view name) const {
  for (const auto& p : parts) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

std::optional<std::string> form_boundary(std::string_view content_type) {
  std::vector<Parameter> params;
  if (parse_header_value(content_type, params) != "multipart/form-data") return std::nullopt;
  for (const auto& p : params) {
    if (p.name != "boundary") continue;
    // A trailing space can only come from a quoted value, since unquoted ones are trimmed.
    if (p.value.empty() || p.value.size() > 70 || p.value.back() == ' ') return std::nullopt;
    for (char c : p.value) {
      if (!is_boundary_char(c)) return std::nullopt;
    }
    return p.value;
  }
  return std::nullopt;
}

std::optional<FormData> parse_form_data(std::string_view body, std::string_view boundary) {
  if (boundary.empty()) return std::nullopt;
  std::string delimiter = "--" + std::string(boundary);
  std::string separator = std::string(kCrlf) + delimiter;

  size_t pos;
  // A delimiter at the very start has no CRLF before it, so the separator search would miss it.
  if (body.substr(0, delimiter.size()) == delimiter) {
    pos = 0;
  } else {
    pos = body.find(separator);  // after a preamble
    if (pos == std::string_view::npos) return std::nullopt;
    pos += kCrlf.size();
  }

  FormData form;
  for (;;) {
    // On entry to each round pos stands on the first dash of a delimiter.
    pos += delimiter.size();
    if (body.substr(pos, 2) == "--") return form;  // the closing delimiter; the rest is epilogue
    while (pos < body.size() && (body[pos] == ' ' || body[pos] == '\t')) ++pos;
    if (body.substr(pos, 2) != kCrlf) return std::nullopt;
    pos += 2;
    // Checked after the closing delimiter, so a form of exactly 64 parts passes and a 65th part
    // rejects it.
    if (form.parts.size() >= kMaxFormParts) return std::nullopt;

    size_t header_end;
    size_t data_start;
    // No header lines at all. Without this case the search below could find a blank line inside
    // the data and read data as headers; the empty block is then refused for lack of a
    // disposition.
    if (body.substr(pos, 2) == kCrlf) {
      header_end = pos;
      data_start = pos + 2;
    } else {
      // The extra 4 bytes leave room for the blank line itself, so a header block of exactly
      // kMaxPartHeaderBytes still fits.
      header_end = body.substr(pos, kMaxPartHeaderBytes + 4).find("\r\n\r\n");
      if (header_end == std::string_view::npos) return std::nullopt;
      header_end += pos;
      data_start = header_end + 4;
    }
    FormPart part;
    if (!parse_part_headers(body.substr(pos, header_end - pos), part)) return std::nullopt;

    size_t next = body.find(separator, data_start);
    if (next == std::string_view::npos) return std::nullopt;
    part.data = body.substr(data_start, next - data_start);
    form.parts.push_back(std::move(part));
    // Skips only the CRLF, which belongs to the separator and not to the data, so that pos is on
    // the delimiter again.
    pos = next + kCrlf.size();
  }
}

}  // namespace vornic::messaging
