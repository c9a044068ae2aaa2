/*
 * Answers the web view's requests for the console's own scheme out of the embedded content table.
 * Each request passes through serve(), which checks address, host, path and method in turn, then
 * resolves the entry, decompresses it and finishes the request with a stream and headers. Each
 * path finishes the request exactly once, either through fail() or with the response at the end.
 */
#include "content_scheme.h"

#include <libsoup/soup.h>

#include <exception>
#include <string>

#include "content_lookup.h"
#include "host_identity.h"

namespace vornic::desktop {

namespace {

void fail(WebKitURISchemeRequest* request, GIOErrorEnum code, const std::string& message) {
  GError* error = g_error_new_literal(G_IO_ERROR, code, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& table = *static_cast<const ContentTable*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // The encoded flag leaves percent escapes in the path, so it is decoded just once, below.
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr);
  if (!parsed) {
    fail(request, G_IO_ERROR_INVALID_ARGUMENT, std::string("malformed address ") + uri);
    return;
  }
  std::string host = g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "";
  // Gives null for a bad escape or an encoded NUL. Host and path are both copies by now, so the
  // parsed address can be released before they are checked.
  char* path = g_uri_unescape_string(g_uri_get_path(parsed), nullptr);
  g_uri_unref(parsed);
  if (host != kContentHost) {
    g_free(path);
    fail(request, G_IO_ERROR_NOT_FOUND, "no content for host " + host);
    return;
  }
  if (!path) {
    fail(request, G_IO_ERROR_INVALID_ARGUMENT, std::string("malformed path in ") + uri);
    return;
  }
  std::string request_path = *path ? path : "/";
  g_free(path);

  const char* method = webkit_uri_scheme_request_get_http_method(request);
  // A missing method is let through and served like GET.
  if (method && g_strcmp0(method, "GET") != 0 && g_strcmp0(method, "HEAD") != 0) {
    fail(request, G_IO_ERROR_NOT_SUPPORTED, std::string(method) + " is not served here");
    return;
  }

  const ContentEntry* entry = resolve_request_path(table, request_path);
  if (!entry) {
    fail(request, G_IO_ERROR_NOT_FOUND, "no content for " + request_path);
    return;
  }
  std::string body;
  try {
    body = read_entry(table, *entry);  // decompressed per request, nothing cached
  } catch (const std::exception& e) {
    fail(request, G_IO_ERROR_FAILED, e.what());
    return;
  }
  // Taken from the entry found, not the path asked for: "/login" served from "/login.html" must be
  // typed as HTML.
  std::string type(content_type_for(entry->path));
  gsize size = body.size();
  // The stream may be read after this function returns and body is gone, so it gets its own copy,
  // which the GBytes frees.
  GBytes* bytes = g_bytes_new_take(g_memdup2(body.data(), size), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);

  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  // The type without parameters for WebKit's MIME handling; the full header keeps the charset.
  std::string mime = type.substr(0, type.find(';'));
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Content-Length", std::to_string(size).c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

}  // namespace

void register_content_scheme(WebKitWebContext* context, const ContentTable& table) {
  // Only the table's address is stored, with no destroy callback, as the context does not own it.
  // The const_cast merely fits the gpointer parameter; serve() reads it as const again.
  webkit_web_context_register_uri_scheme(context, kContentScheme, serve,
                                         const_cast<ContentTable*>(&table), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kContentScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kContentScheme);
}

}  // namespace vornic::desktop
