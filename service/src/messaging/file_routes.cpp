/*
 * Handles file uploads and downloads over HTTP. post_upload settles the session and workspace
 * first, then checks presence, size and type, and calls store_file last, so a refused upload
 * writes nothing. get_file looks the file up by its key, applies the owner check to verification
 * documents and turns exceptions into a plain 500.
 */
#include "messaging/file_routes.h"

#include "auth/session.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/text.h"
#include "http/json_response.h"
#include "messaging/files.h"
#include "messaging/multipart.h"

namespace vornic::messaging {

namespace {

// Uploaded content is served from the application's own address, so browsers are told not to guess
// another type and to open it sandboxed, without scripts.
http::Response with_file_headers(http::Response response) {
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  response.headers.emplace_back("Content-Security-Policy", "sandbox");
  return response;
}

http::Response not_found() {
  return with_file_headers(http::Response::text(404, "File Not Found"));
}

}  // namespace

http::Response post_upload(http::Context& ctx) {
  std::optional<auth::SessionContext> session = auth::resolve_session(ctx);
  if (!session) auth::assert_workspace_access(session, "");  // throws the tenancy refusal

  std::optional<FormData> form;
  // With no boundary the form stays empty; the request then fails below as having no file, after
  // the workspace check.
  if (auto boundary = form_boundary(ctx.request.header("content-type"))) {
    form = parse_form_data(ctx.request.body, *boundary);
  }
  const FormPart* workspace_field = form ? form->field("workspaceId") : nullptr;
  // Use the workspace this check returns from here on, not the raw form field.
  std::string workspace_id = auth::assert_workspace_access(
      session, workspace_field ? trim(workspace_field->data) : std::string_view());

  const FormPart* file = form ? form->field("file") : nullptr;
  // A plain text field called "file" has no file name and is refused too.
  if (!file || !file->filename || file->filename->empty()) {
    throw BadRequest("No file provided for upload.");
  }
  // Exactly 10485760 bytes still passes.
  if (file->data.size() > kMaxFileBytes) throw BadRequest("File exceeds 10MB maximum size limit.");
  std::string type = upload_content_type(file->content_type, *file->filename);
  if (!is_allowed_upload_type(type)) {
    throw BadRequest(
        "This file type is not supported. Upload an image, audio, video, PDF, office document, "
        "CSV or plain text file.");
  }
  // form is known to be set here, since file came from it.
  const FormPart* folder_field = form->field("folder");
  std::string folder = clean_folder(folder_field ? folder_field->data : std::string_view());

  StoredFile stored =
      store_file(ctx.db, ctx.now_ms(), workspace_id, folder, *file->filename, type, file->data);
  return http::ok({{"url", stored.public_url},
                   {"filePath", stored.file_path},
                   {"fileName", stored.file_name},
                   {"fileSize", stored.file_size},
                   {"mimeType", stored.mime_type},
                   {"workspaceId", stored.workspace_id},
                   {"folder", stored.folder}});
}

http::Response get_file(http::Context& ctx) {
  std::string key = ctx.request.param("path");
  try {
    std::optional<ServedFile> file = find_file(ctx.db, key);
    if (!file) return not_found();
    bool kyc = is_kyc_folder(file->folder);
    if (kyc) {
      // Verification documents: only a session of the owning workspace; anyone else is answered
      // as if the file did not exist.
      auto session = auth::resolve_session(ctx);
      if (!session || session->workspaceId != file->workspace_id) return not_found();
    }
    http::Response response;
    response.status = 200;
    response.content_type = file->mime_type.empty() ? "application/octet-stream" : file->mime_type;
    // Long caching works because a stored name contains the time and random characters, so a new
    // upload gets a new address. Verification documents must not stay in any cache, as the session
    // check would be bypassed there.
    response.headers.emplace_back(
        "Cache-Control", kyc ? "private, no-store" : "public, max-age=31536000, immutable");
    response.headers.emplace_back("Content-Disposition",
                                  content_disposition(file->mime_type, file->file_name));
    response.body = std::move(file->bytes);
    return with_file_headers(std::move(response));
  } catch (const std::exception& e) {
    log::error(std::string("[File Serve Error]: ") + e.what());
    return with_file_headers(http::Response::text(500, "Internal Server Error"));
  }
}

}  // namespace vornic::messaging
