// libFuzzer target: the multipart/form-data reader over any bytes. The input is
// "<content type>\n<body>".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "messaging/multipart.h"

using namespace vornic::messaging;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t newline = input.find('\n');
  if (newline == std::string_view::npos) return 0;
  std::string_view content_type = input.substr(0, newline);
  std::string_view body = input.substr(newline + 1);

  auto boundary = form_boundary(content_type);
  // Also try a fixed boundary so that the body reader is reached without a valid header.
  for (std::string_view b :
       {boundary ? std::string_view(*boundary) : std::string_view("b"), std::string_view("b")}) {
    auto form = parse_form_data(body, b);
    if (!form) continue;
    if (form->parts.size() > kMaxFormParts) std::abort();
    for (const auto& part : form->parts) {
      // Every part is a view into the body.
      if (part.data.data() < body.data() ||
          part.data.data() + part.data.size() > body.data() + body.size()) {
        std::abort();
      }
      if (part.filename && part.filename->find_first_of("/\\") != std::string::npos) std::abort();
    }
  }
  return 0;
}
