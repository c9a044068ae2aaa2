#pragma once
// multipart/form-data bodies (RFC 7578), read in place: every part is a view into the body,
// which must outlive the result.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vornic::messaging {

struct FormPart {
  std::string name;                     // the form field's name
  std::optional<std::string> filename;  // set for file fields (may be empty: no file chosen)
  std::string content_type;             // as sent; empty when the part has none
  std::string_view data;
};

struct FormData {
  std::vector<FormPart> parts;
  // The first part of that field name, or nullptr.
  const FormPart* field(std::string_view name) const;
};

// Bounds that keep a hostile body from costing more than its size.
inline constexpr size_t kMaxFormParts = 64;
inline constexpr size_t kMaxPartHeaderBytes = 8 * 1024;

// The boundary parameter of a "multipart/form-data; boundary=..." content type; nothing for any
// other type or a boundary that RFC 2046 does not allow (1 to 70 characters).
std::optional<std::string> form_boundary(std::string_view content_type);

// Nothing when the body is not a complete multipart body with that boundary (missing closing
// delimiter, a part without its blank line, too many parts, oversized part headers, ...).
std::optional<FormData> parse_form_data(std::string_view body, std::string_view boundary);

}  // namespace vornic::messaging
