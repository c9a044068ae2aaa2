// The lookup rules over a table generated at build time from tests/lookup-fixture.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "content_lookup.h"

namespace vornic::desktop {
// Declared in the named namespace on purpose: inside the anonymous one below, it would be a
// different function with internal linkage and no definition.
const ContentTable& lookup_fixture_content();
}

namespace {

using namespace vornic::desktop;

const ContentTable& table() {
  return lookup_fixture_content();
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an empty
// string, the same as an empty file.
std::string fixture_file(const std::string& rel) {
  std::ifstream in(std::filesystem::path(VORNIC_LOOKUP_FIXTURE_DIR) / rel, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Gives the path of the entry that answers a request, or a marker that no path can equal, so a
// failed lookup shows up as a readable mismatch and not as a null dereference.
std::string served(const std::string& request_path) {
  const ContentEntry* e = resolve_request_path(table(), request_path);
  return e ? std::string(e->path) : "<none>";
}

// The exact key is tried first, then the key with .html added, then /index.html. So /login finds
// no key of its own and gets /login.html, while /LICENSE matches as it stands although it has no
// extension.
TEST(ContentLookup, ResolvesByPathThenHtmlThenIndex) {
  struct Case {
    const char* request;
    const char* entry;
  } cases[] = {
      {"/login", "/login.html"},  // the first page of the host
      {"/inbox", "/inbox.html"},
      {"/login.html", "/login.html"},  // exact names win
      {"/docs/guide", "/docs/guide.html"},
      {"/manifest.json", "/manifest.json"},
      {"/assets/app.js", "/assets/app.js"},
      {"/LICENSE", "/LICENSE"},
      {"/", "/index.html"},
      {"/settings/team", "/index.html"},  // names no file: the index page, not an error
      {"/assets/missing.js", "/index.html"},
      {"/login/", "/index.html"},
      {"/LOGIN", "/index.html"},  // keys are case-sensitive
  };
  for (const auto& c : cases) EXPECT_EQ(served(c.request), c.entry) << c.request;
}

TEST(ContentLookup, EveryFixtureFileIsEmbeddedWithItsBytes) {
  // Counting the files closes the check in both directions: the loop proves that each file on disk
  // is in the table, and the equal count at the end proves that the table holds nothing else.
  std::size_t files = 0;
  for (const auto& it : std::filesystem::recursive_directory_iterator(VORNIC_LOOKUP_FIXTURE_DIR)) {
    if (!it.is_regular_file()) continue;
    ++files;
    // The generic form has forward slashes on any platform, as the table's keys do; the leading
    // slash is added at the lookup.
    std::string rel =
        std::filesystem::relative(it.path(), VORNIC_LOOKUP_FIXTURE_DIR).generic_string();
    const ContentEntry* e = find_entry(table(), "/" + rel);
    ASSERT_NE(e, nullptr) << rel;
    EXPECT_EQ(read_entry(table(), *e), fixture_file(rel)) << rel;
  }
  EXPECT_EQ(table().entry_count, files);
}

TEST(ContentLookup, IdenticalFilesShareOneBlockAndServeTheSameBytes) {
  const ContentEntry* a = find_entry(table(), "/img/a.png");
  const ContentEntry* copy = find_entry(table(), "/img/copy-of-a.png");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(a->block, copy->block);
  EXPECT_EQ(read_entry(table(), *a), read_entry(table(), *copy));
  // Skips byte 0 of the PNG signature, which is not text; the three after it spell the name.
  EXPECT_EQ(read_entry(table(), *a).substr(1, 3), "PNG");

  std::set<std::uint32_t> blocks;
  for (std::size_t i = 0; i < table().entry_count; ++i) blocks.insert(table().entries[i].block);
  EXPECT_EQ(blocks.size(), table().block_count);  // every block is used, none twice by content
  // One block fewer than entries means exactly one duplicate in the fixture, the copied image.
  // Adding another file with repeated content changes this number.
  EXPECT_EQ(table().block_count, table().entry_count - 1);
}

TEST(ContentLookup, EmptyFileIsServedEmpty) {
  // A file without bytes must still be found as an entry, otherwise a request for it would fall
  // back to the index page.
  const ContentEntry* e = find_entry(table(), "/empty.txt");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(read_entry(table(), *e), "");
}

TEST(ContentLookup, BlocksAreStoredCompressed) {
  const ContentEntry* e = find_entry(table(), "/login.html");
  ASSERT_NE(e, nullptr);
  // The entry holds an index into the blocks, not a pointer. A block's size is that of the
  // original file, while compressed_size is the number of bytes stored.
  const ContentBlock& b = table().blocks[e->block];
  std::string raw = fixture_file("login.html");
  EXPECT_EQ(b.size, raw.size());
  EXPECT_NE(std::string(reinterpret_cast<const char*>(b.data), b.compressed_size), raw);
}

TEST(ContentLookup, CorruptBlockIsAnErrorNotGarbage) {
  // A hand-made table with one entry that points at block 0, whose five bytes are no valid
  // compressed data. Reading it must throw, not return partial output.
  static const unsigned char junk[] = {0xff, 0xfe, 0x00, 0x13, 0x37};
  ContentBlock block{junk, sizeof junk, 10};
  ContentEntry entry{"/x.html", 0};
  ContentTable bad{&entry, 1, &block, 1, "junk"};
  EXPECT_THROW(read_entry(bad, entry), std::runtime_error);
}

// The extension is what follows the last dot of the file name, in any letter case, so .JPG counts
// as a JPEG. A dot that begins the name or belongs to a directory, as in /.hidden and
// /dir.v2/file, gives no extension and so the general binary type.
TEST(ContentLookup, ContentTypeFollowsTheServedFilesExtension) {
  struct Case {
    const char* path;
    const char* type;
  } cases[] = {
      {"/login.html", "text/html; charset=utf-8"},
      {"/assets/app.js", "text/javascript; charset=utf-8"},
      {"/assets/app.css", "text/css; charset=utf-8"},
      {"/manifest.json", "application/json"},
      {"/assets/logo.svg", "image/svg+xml"},
      {"/img/a.png", "image/png"},
      {"/photo.JPG", "image/jpeg"},
      {"/favicon.ico", "image/x-icon"},
      {"/robots.txt", "text/plain; charset=utf-8"},
      {"/sitemap.xml", "application/xml"},
      {"/fonts/a.woff2", "font/woff2"},
      {"/LICENSE", "application/octet-stream"},
      {"/.hidden", "application/octet-stream"},
      {"/dir.v2/file", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
  // A path that falls back to the index page is typed by the page it gets.
  EXPECT_EQ(content_type_for(served("/settings/team")), "text/html; charset=utf-8");
}

}  // namespace
