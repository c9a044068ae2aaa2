/*
 * Asks for a series of download names in one directory and checks that each result is free, keeps
 * its extension and has lost any directory part.
 */
#include "download_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace {

using vornic::desktop::unique_download_path;
namespace fs = std::filesystem;

TEST(DownloadPath, KeepsEarlierDownloadsAndStaysInTheDirectory) {
  fs::path dir = fs::temp_directory_path() / ("vornic-downloads-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  auto take = [&](const std::string& suggested) {
    fs::path p = unique_download_path(dir, suggested);
    // Creating the file is what makes the next call see the name as taken. Hence ".." becomes
    // "download (1)": the empty name already took "download".
    std::ofstream(p) << "x";
    return p.filename().string();
  };
  EXPECT_EQ(take("contacts.csv"), "contacts.csv");
  EXPECT_EQ(take("contacts.csv"), "contacts (1).csv");
  EXPECT_EQ(take("contacts.csv"), "contacts (2).csv");
  EXPECT_EQ(take("../../etc/passwd"), "passwd");
  EXPECT_EQ(take("..\\evil.exe"), "evil.exe");
  EXPECT_EQ(take(""), "download");
  EXPECT_EQ(take(".."), "download (1)");
  EXPECT_EQ(take(".profile"), ".profile");
  EXPECT_EQ(take(".profile"), ".profile (1)");
  EXPECT_EQ(take("a\nb.txt"), "a_b.txt");
  fs::remove_all(dir);
}

}  // namespace
