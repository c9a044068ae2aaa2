#pragma once
#include "http/request.h"
#include "http/response.h"

namespace vornic {
struct Settings;
}

namespace vornic::http {

// A file of the built console from VORNIC_STATIC_DIR: the file itself, else `<path>.html`, else
// (for paths that look like pages) index.html. Content-hashed assets are cached for a year.
Response serve_static(const Settings& settings, const Request& request);

// The content type for a file name's extension.
std::string content_type_for(std::string_view file_name);

}  // namespace vornic::http
