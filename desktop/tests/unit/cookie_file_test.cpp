/*
 * Checks the reading and writing of the cookie jar on a real file system, each test in a directory
 * that is emptied before and after it. Opening creates or tightens the file and returns its usable
 * lines, with a flag for success; writing goes through a temporary file beside the jar. The tests
 * read back what was written to see both halves agree.
 */
#include "cookie_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace {

using namespace vornic::desktop;
namespace fs = std::filesystem;

class CookieFileTest : public ::testing::Test {
 protected:
  CookieFileTest()
      : dir_(fs::temp_directory_path() / ("vornic-jar-" + std::to_string(::getpid()))) {
    fs::remove_all(dir_);
  }
  ~CookieFileTest() override { fs::remove_all(dir_); }

  static unsigned mode_of(const fs::path& p) {
    // Zeroed first, so a missing file reports mode 0 and fails the comparison.
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
  }

  fs::path dir_;
};

TEST_F(CookieFileTest, MissingFileIsCreatedPrivateAndEmpty) {
  fs::path file = dir_ / "app" / ".cookies";
  bool ok = false;
  EXPECT_TRUE(open_cookie_file(file, ok).empty());
  EXPECT_TRUE(ok);
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(mode_of(file.parent_path()), 0700u);
}

TEST_F(CookieFileTest, WrittenLinesReadBackAndTheFileStaysPrivate) {
  fs::create_directories(dir_);
  fs::path file = dir_ / ".cookies";
  // The first line starts with # yet is a cookie, not a comment, so it must survive the round
  // trip.
  std::vector<std::string> lines = {
      "#HttpOnly_localhost\tFALSE\t/\tFALSE\t0\tvornic_session\tabc.def",
      "localhost\tFALSE\t/\tFALSE\t1999999999\ttheme\tdark"};
  ASSERT_TRUE(write_cookie_file(file, lines));
  EXPECT_EQ(mode_of(file), 0600u);
  bool ok = false;
  std::vector<std::string> read = open_cookie_file(file, ok);
  // The header comment lines come back too; the HTTP client's parser skips them.
  ASSERT_GE(read.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(read.end() - 2, read.end()), lines);
  EXPECT_FALSE(fs::exists(dir_ / ".cookies.tmp"));
}

TEST_F(CookieFileTest, WideModeIsTightenedAndBinaryLinesAreDropped) {
  fs::create_directories(dir_);
  fs::path file = dir_ / ".cookies";
  {
    std::ofstream out(file, std::ios::binary);
    // The length keeps the leading NUL. Control characters drop a line, but tabs stay and the CR
    // is stripped.
    out << std::string("\x00\x01garbage\x7f\n", 11) << "plain\tline\r\n"
        << "\x1b[31m\n";
  }
  ::chmod(file.c_str(), 0644);
  bool ok = false;
  EXPECT_EQ(open_cookie_file(file, ok), std::vector<std::string>{"plain\tline"});
  EXPECT_EQ(mode_of(file), 0600u);
}

TEST_F(CookieFileTest, FailedWriteReportsFalseAndLeavesTheOldFile) {
  fs::create_directories(dir_);
  fs::path file = dir_ / ".cookies";
  ASSERT_TRUE(write_cookie_file(file, {"old"}));
  // A directory there makes opening the temporary file fail before the jar is touched.
  fs::create_directory(dir_ / ".cookies.tmp");  // the temporary file's name is taken
  EXPECT_FALSE(write_cookie_file(file, {"new"}));
  bool ok = false;
  EXPECT_EQ(open_cookie_file(file, ok).back(), "old");

  // Starts true, so the call must clear it.
  bool opened = true;
  std::ofstream(dir_ / "plain-file") << "x";
  EXPECT_TRUE(open_cookie_file(dir_ / "plain-file" / ".cookies", opened).empty());
  EXPECT_FALSE(opened);  // the client then keeps its cookies in memory only
}

}  // namespace
