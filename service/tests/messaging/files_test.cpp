// Uploads and file serving: the multipart reader, the naming and type rules, and both routes.
#include <gtest/gtest.h>

#include "messaging/files.h"
#include "messaging/multipart.h"
#include "support/service_fixture.h"
#include "support/tenant_factory.h"

namespace vornic::testing {
namespace {

using messaging::FormData;

// Follows an upload from its raw multipart bytes to the served file. Parts describe a form and
// form_body turns them into a request body, which goes either straight to the parser or through
// the upload route. The parser and the rules for names, folders and types are tested alone first,
// so that the route tests can concentrate on access, limits and response headers. Those tests sign
// in as a workspace owner, upload, and fetch the file by the url in the answer, since the stored
// name cannot be known beforehand.
struct Part {
  std::string name;
  std::string content;
  std::string filename;  // empty: a plain field
  // Sent only when the part has a filename, as a plain field gets no Content-Type line.
  std::string type = "application/octet-stream";
};

// Names and contents are written without escaping, so a caller who wants a quote inside a filename
// has to add the backslash. An empty filename leaves the attribute out altogether.
std::string form_body(const std::string& boundary, const std::vector<Part>& parts) {
  std::string body;
  for (const auto& p : parts) {
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + p.name + "\"";
    if (!p.filename.empty()) body += "; filename=\"" + p.filename + "\"\r\nContent-Type: " + p.type;
    body += "\r\n\r\n" + p.content + "\r\n";
  }
  return body + "--" + boundary + "--\r\n";
}

TEST(Multipart, ReadsFieldsAndFilesInPlace) {
  // The explicit length of 9 keeps the leading NUL, at which a plain literal would end. The line
  // "--x" looks like a delimiter but is not one for the boundary "XyZ", so it must stay in the
  // content.
  std::string binary("\0\r\n--x\r\n\xff", 9);
  // Text before the first delimiter and after the closing one is to be ignored, leaving exactly
  // three parts.
  std::string body = "preamble\r\n" +
                     form_body("XyZ", {{"workspaceId", "ws_1"},
                                       {"file", binary, "a \\\"q\\\"; b.png", "image/png"},
                                       {"folder", ""}}) +
                     "epilogue";
  auto form = messaging::parse_form_data(body, "XyZ");
  ASSERT_TRUE(form);
  ASSERT_EQ(form->parts.size(), 3u);
  EXPECT_EQ(form->field("workspaceId")->data, "ws_1");
  EXPECT_FALSE(form->field("workspaceId")->filename);
  const auto* file = form->field("file");
  EXPECT_EQ(file->data, binary);
  // Escaped quotes are undone, and the semicolon inside the quotes does not end the value.
  EXPECT_EQ(*file->filename, "a \"q\"; b.png");
  EXPECT_EQ(file->content_type, "image/png");
  // A field sent empty is found with empty data, while one that was not sent gives a null pointer.
  EXPECT_EQ(form->field("folder")->data, "");
  EXPECT_EQ(form->field("nothing"), nullptr);

  // The extended filename* wins over the plain filename. Its percent codes are decoded: %E0%A4%A8
  // is one three-byte UTF-8 letter, %20 a space, %28 and %29 the brackets. The name may stand
  // without quotes, and the body may end without a last line break.
  std::string ext =
      "--b\r\nContent-Disposition: form-data; name=file; filename=\"x.txt\"; "
      "filename*=UTF-8''%E0%A4%A8%20%281%29.pdf\r\n\r\nz\r\n--b--";
  EXPECT_EQ(*messaging::parse_form_data(ext, "b")->field("file")->filename, "\xe0\xa4\xa8 (1).pdf");
  // On the wire the backslashes are doubled. Once unescaped the value is C:\fakepath\scan.pdf, and
  // just its last component is kept.
  std::string path =
      "--b\r\nContent-Disposition: form-data; name=\"file\"; "
      "filename=\"C:\\\\fakepath\\\\scan.pdf\"\r\n\r\nz\r\n--b--";
  EXPECT_EQ(*messaging::parse_form_data(path, "b")->field("file")->filename, "scan.pdf");
}

TEST(Multipart, RefusesIncompleteOrHostileBodies) {
  std::string good = form_body("b", {{"a", "1"}});
  std::string many;
  // The loop runs through kMaxFormParts inclusive, so the body has one part more than the limit.
  for (size_t i = 0; i <= messaging::kMaxFormParts; ++i)
    many += "--b\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nx\r\n";
  many += "--b--";
  // The cut body loses its 7-character closing line and the line feed before it, so the last part
  // has no end. "--bX" starts like the delimiter but goes on with another character, so it does
  // not count as one. The 9000-character header is there to exceed what a part's headers may take
  // up.
  const std::string cases[] = {
      "",
      "no delimiter at all",
      good.substr(0, good.size() - 8),  // closing delimiter cut off
      "--b\r\nContent-Disposition: form-data; name=\"a\"\r\n1\r\n--b--",  // no blank line
      "--b\r\nContent-Type: text/plain\r\n\r\n1\r\n--b--",                // no disposition
      "--b\r\nContent-Disposition: attachment; name=\"a\"\r\n\r\n1\r\n--b--",
      "--b\r\nbroken header line\r\n\r\n1\r\n--b--",
      "--bX\r\n\r\n1\r\n--b--",
      "--b\r\nContent-Disposition: form-data; name=\"a\"\r\nX-Pad: " + std::string(9000, 'p') +
          "\r\n\r\n1\r\n--b--",
      many,
  };
  for (const auto& body : cases) {
    EXPECT_FALSE(messaging::parse_form_data(body, "b")) << body.substr(0, 80);
  }
  // The uncut body parses, so its shortened form above fails because of the cut and nothing else.
  EXPECT_TRUE(messaging::parse_form_data(good, "b"));
}

TEST(Multipart, Boundary) {
  // The leading dashes belong to the boundary's value and must not be stripped.
  EXPECT_EQ(messaging::form_boundary("multipart/form-data; boundary=----WebKitFormBoundaryA1"),
            "----WebKitFormBoundaryA1");
  // The media type is matched in any letter case, other parameters may come first, and quotes
  // allow a space in the value.
  EXPECT_EQ(messaging::form_boundary("Multipart/Form-Data; charset=utf-8; boundary=\"a b'c\""),
            "a b'c");
  for (const char* bad : {"multipart/mixed; boundary=x", "multipart/form-data",
                          "multipart/form-data; boundary=", "application/json",
                          "multipart/form-data; boundary=bad\x01"}) {
    EXPECT_FALSE(messaging::form_boundary(bad)) << bad;
  }
  // The multipart standard allows a boundary of at most 70 characters, and this one has 71.
  EXPECT_FALSE(messaging::form_boundary("multipart/form-data; boundary=" + std::string(71, 'a')));
}

TEST(FileRules, FoldersNamesAndTypes) {
  // Dot segments and empty ones are dropped, and if nothing is left the folder becomes "uploads".
  // Other unwanted characters are removed, not replaced: "in box!" turns into "inbox".
  struct Folder {
    const char* in;
    const char* out;
  } folders[] = {{"../../etc/", "etc"},
                 {"./../", "uploads"},
                 {"", "uploads"},
                 {"documents/kyc", "documents/kyc"},
                 {"//branding//covers/", "branding/covers"},
                 {"in box!", "inbox"}};
  for (const auto& f : folders) EXPECT_EQ(messaging::clean_folder(f.in), f.out) << f.in;

  // In file names, unlike folders, an unwanted character becomes an underscore: the space and
  // bracket in "o (1)" give "o__1_".
  EXPECT_EQ(messaging::safe_file_name("my photo (1).png"), "my_photo__1_.png");
  // The accented letter takes two bytes but yields a single underscore.
  EXPECT_EQ(messaging::safe_file_name("r\xc3\xa9sum\xc3\xa9.pdf"), "r_sum_.pdf");
  EXPECT_EQ(messaging::safe_file_name(std::string(300, 'a') + ".pdf").size(), 200u);
  // Equal time and equal name must still give different stored names, so one upload cannot replace
  // another. The 26 characters between the time and the name make the difference: 14 + 26 + 6 =
  // 46.
  std::string a = messaging::stored_file_name(1766300000000, "x.png");
  std::string b = messaging::stored_file_name(1766300000000, "x.png");
  EXPECT_NE(a, b);
  EXPECT_EQ(a.size(), std::string("1766300000000_").size() + 26 + std::string("_x.png").size());

  // A declared type is lowercased and loses its parameters. An empty or generic one gives way to
  // the file extension, so "d.PDF" becomes application/pdf, while an extension without a known
  // type stays generic and is refused. Being allowed and being shown inline are separate answers:
  // a spreadsheet may be stored but not shown, and SVG is refused although it is an image.
  struct Type {
    const char* declared;
    const char* name;
    const char* kept;
    bool allowed;
    bool shown_inline;
  } types[] = {
      {"image/png", "a.png", "image/png", true, true},
      {"IMAGE/JPEG; charset=binary", "a", "image/jpeg", true, true},
      {"image/svg+xml", "a.svg", "image/svg+xml", false, false},
      {"audio/ogg", "v.ogg", "audio/ogg", true, true},
      {"video/mp4", "v.mp4", "video/mp4", true, true},
      {"application/pdf", "d.pdf", "application/pdf", true, true},
      {"application/octet-stream", "d.PDF", "application/pdf", true, true},
      {"", "sheet.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", true,
       false},
      {"text/csv", "c.csv", "text/csv", true, false},
      {"text/plain", "t.txt", "text/plain", true, false},
      {"text/html", "x.html", "text/html", false, false},
      {"application/x-msdownload", "x.exe", "application/x-msdownload", false, false},
      {"application/octet-stream", "x.bin", "application/octet-stream", false, false},
      {"image/", "x", "image/", false, false},
      {"image/png\"><script>", "x", "image/png\"><script>", false, false},
  };
  for (const auto& t : types) {
    // The two checks below take the resolved type, not the declared one. Given the declared type
    // of "d.PDF", they would refuse a valid document.
    std::string kept = messaging::upload_content_type(t.declared, t.name);
    EXPECT_EQ(kept, t.kept) << t.declared;
    EXPECT_EQ(messaging::is_allowed_upload_type(kept), t.allowed) << t.declared;
    EXPECT_EQ(messaging::is_inline_type(kept), t.shown_inline) << t.declared;
  }
}

class Files : public ServiceFixture {
 protected:
  void SetUp() override {
    // The base set-up has to come first, because making a tenant needs its database and settings.
    ServiceFixture::SetUp();
    tenant = make_tenant(db(), settings, "owner@acme.test");
    // From here on `api` acts as the workspace owner. Tests that need someone else create a client
    // of their own.
    sign_in(api, tenant);
  }

  TestResponse upload(TestClient& as, const std::vector<Part>& parts) {
    // The boundary in the body and the one in the header must be identical, or the parser finds no
    // parts.
    return as.send("POST", "/api/upload", form_body("----vornicBoundary7", parts),
                   {{"Content-Type", "multipart/form-data; boundary=----vornicBoundary7"}});
  }
  TestResponse upload(const std::string& name, const std::string& content,
                      const std::string& type = "image/png", const std::string& folder = "inbox") {
    return upload(
        api,
        {{"workspaceId", tenant.workspace_id}, {"folder", folder}, {"file", content, name, type}});
  }

  TestTenant tenant;
};

TEST_F(Files, UploadStoresAndServesTheFile) {
  // The length of 16 is given because the content holds NUL bytes. It is also the fileSize and
  // Content-Length expected below.
  std::string bytes("\x89PNG\r\n\x1a\n\0\0binary", 16);
  auto r = upload("my photo (1).png", bytes);
  ASSERT_EQ(r.status, 200) << r.body;
  Json j = r.json();
  EXPECT_TRUE(j["success"].get<bool>());
  std::string path = j["filePath"];
  std::string prefix = "tenants/" + tenant.workspace_id + "/inbox/";
  // rfind with position 0 looks at the start alone, so a result of 0 means that the path begins
  // with the prefix.
  EXPECT_EQ(path.rfind(prefix, 0), 0u);
  EXPECT_TRUE(path.ends_with("_my_photo__1_.png"));
  EXPECT_EQ(j["url"], "/api/files/" + path);
  EXPECT_EQ(j["fileName"], "my photo (1).png");
  EXPECT_EQ(j["fileSize"], 16);
  EXPECT_EQ(j["mimeType"], "image/png");
  EXPECT_EQ(j["workspaceId"], tenant.workspace_id);
  EXPECT_EQ(j["folder"], "inbox");

  // Files in an ordinary folder are readable without a session by whoever has the url.
  auto anonymous = client();
  auto served = anonymous.get(j["url"]);
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(served.body, bytes);
  EXPECT_EQ(served.header("Content-Type"), "image/png");
  EXPECT_EQ(served.header("Content-Length"), "16");
  // A year of caching works because each upload gets its own stored name, so the content behind a
  // url does not change.
  EXPECT_EQ(served.header("Cache-Control"), "public, max-age=31536000, immutable");
  // The name is given twice for the sake of older clients. The plain form keeps the brackets,
  // whereas the extended form must percent-encode them, as its syntax does not allow them bare.
  EXPECT_EQ(served.header("Content-Disposition"),
            "inline; filename=\"my%20photo%20(1).png\"; filename*=UTF-8''my%20photo%20%281%29.png");
  // nosniff holds the browser to the declared type, and the sandbox policy stops an opened file
  // from running scripts as part of the service's site.
  EXPECT_EQ(served.header("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(served.header("Content-Security-Policy"), "sandbox");

  // Keys are exact: another letter case is another (missing) file.
  std::string upper = j["url"].get<std::string>();
  upper.replace(upper.size() - 3, 3, "PNG");
  auto missing = anonymous.get(upper);
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "File Not Found");
}

TEST_F(Files, DocumentsAreServedAsAttachments) {
  // The upload is judged by its type, not its content, so markup sent as text/plain is accepted.
  // Serving it as an attachment makes the browser save it instead of showing it.
  auto r = upload("notes.txt", "<html><script>alert(1)</script>", "text/plain", "canned");
  ASSERT_EQ(r.status, 200) << r.body;
  auto served = client().get(r.json()["url"]);
  EXPECT_EQ(served.header("Content-Disposition").rfind("attachment; ", 0), 0u);
  EXPECT_EQ(served.header("Content-Security-Policy"), "sandbox");
  // A guessed type from the extension when the browser sends none.
  r = upload("report.pdf", "%PDF-1.4", "application/octet-stream", "");
  EXPECT_EQ(r.json()["mimeType"], "application/pdf");
  // An empty folder field falls back to "uploads".
  EXPECT_EQ(r.json()["folder"], "uploads");
}

TEST_F(Files, RefusesWhatItShouldNotStore) {
  auto other = make_tenant(db(), settings, "other@beta.test");
  auto stranger = client();
  // Where error is null, the test checks the status and the success flag but not the wording. The
  // client is a pointer so that a case can pick who sends the form.
  struct Case {
    const char* label;
    TestClient* as;
    std::vector<Part> parts;
    long status;
    const char* error;
  } cases[] = {
      {"not signed in", &stranger, {{"file", "x", "a.png", "image/png"}}, 403, nullptr},
      {"another workspace",
       &api,
       {{"workspaceId", other.workspace_id}, {"file", "x", "a.png", "image/png"}},
       403,
       nullptr},
      {"no file",
       &api,
       {{"workspaceId", tenant.workspace_id}},
       400,
       "No file provided for upload."},
      {"no file chosen",
       &api,
       {{"file", "", "", "application/octet-stream"}},
       400,
       "No file provided for upload."},
      {"file as a plain field", &api, {{"file", "abc"}}, 400, "No file provided for upload."},
      {"a page", &api, {{"file", "<html>", "x.html", "text/html"}}, 400, nullptr},
      {"svg", &api, {{"file", "<svg/>", "x.svg", "image/svg+xml"}}, 400, nullptr},
      {"program", &api, {{"file", "MZ", "x.exe", "application/octet-stream"}}, 400, nullptr},
  };
  for (const auto& c : cases) {
    auto r = upload(*c.as, c.parts);
    EXPECT_EQ(r.status, c.status) << c.label << " " << r.body;
    EXPECT_FALSE(r.json()["success"].get<bool>()) << c.label;
    if (c.error) EXPECT_EQ(r.json()["error"], c.error) << c.label;
  }
  // A JSON body has no form boundary, so the route answers 400 before any file is looked for.
  auto not_multipart = api.post("/api/upload", Json{{"file", "x"}});
  EXPECT_EQ(not_multipart.status, 400);
  // After all these refusals no row may exist. The fallback of -1 keeps a query without a result
  // from passing as zero.
  EXPECT_EQ(db().scalar_int("SELECT COUNT(*) FROM tenant_files").value_or(-1), 0);
}

TEST_F(Files, SizeLimitIsExact) {
  // The limit applies to the file's own bytes. A file of exactly that size passes although the
  // form around it makes the request larger.
  auto at_limit = upload("big.png", std::string(messaging::kMaxFileBytes, 'a'));
  EXPECT_EQ(at_limit.status, 200);
  EXPECT_EQ(at_limit.json()["fileSize"], messaging::kMaxFileBytes);
  auto over = upload("big.png", std::string(messaging::kMaxFileBytes + 1, 'a'));
  EXPECT_EQ(over.status, 400);
  EXPECT_EQ(over.json()["error"], "File exceeds 10MB maximum size limit.");
  // Far larger bodies are refused before they are read.
  auto huge = upload("huge.png", std::string(messaging::kMaxUploadRequestBytes + 1, 'a'));
  EXPECT_EQ(huge.status, 413);
  // One row is left, from the upload at the limit. Both oversized files stored nothing.
  EXPECT_EQ(db().scalar_int("SELECT COUNT(*) FROM tenant_files").value_or(-1), 1);
  auto served = client().get(at_limit.json()["url"]);
  EXPECT_EQ(served.body.size(), messaging::kMaxFileBytes);
}

TEST_F(Files, VerificationDocumentsOnlyForTheOwningWorkspace) {
  // The folder makes the difference here: the upload itself goes through the same route as any
  // other file.
  auto r = upload("passport.pdf", "%PDF-secret", "application/pdf", "documents/kyc");
  ASSERT_EQ(r.status, 200) << r.body;
  std::string url = r.json()["url"];

  auto owner = api.get(url);
  EXPECT_EQ(owner.status, 200);
  EXPECT_EQ(owner.body, "%PDF-secret");
  // no-store keeps copies out of browser and proxy caches, where they could outlive the session
  // check.
  EXPECT_EQ(owner.header("Cache-Control"), "private, no-store");

  // The refusal is a 404 with the same text as for a missing file, so it does not confirm that the
  // document exists.
  auto anonymous = client().get(url);
  EXPECT_EQ(anonymous.status, 404);
  EXPECT_EQ(anonymous.body, "File Not Found");
  // Being signed in is not enough; the session must belong to the workspace that owns the file.
  auto other = client();
  sign_in(other, make_tenant(db(), settings, "other@beta.test"));
  EXPECT_EQ(other.get(url).status, 404);
  // A teammate of the owning workspace may read it.
  auto agent = client();
  // The agent's role is lower than the owner's, which shows that membership decides and not the
  // role.
  sign_in(agent, add_member(db(), settings, tenant, "agent@acme.test", "AGENT"));
  EXPECT_EQ(agent.get(url).status, 200);
}

}  // namespace
}  // namespace vornic::testing
