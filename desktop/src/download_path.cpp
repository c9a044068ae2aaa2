#include "download_path.h"

namespace vornic::desktop {

namespace fs = std::filesystem;

std::filesystem::path unique_download_path(const fs::path& dir, const std::string& suggested) {
  // Only the last component counts, so a suggestion can never point outside `dir`.
  std::string name = suggested;
  if (std::size_t slash = name.find_last_of("/\\"); slash != std::string::npos) {
    name = name.substr(slash + 1);
  }
  for (char& c : name) {
    if (static_cast<unsigned char>(c) < 0x20) c = '_';
  }
  if (name.empty() || name == "." || name == "..") name = "download";

  fs::path first = dir / name;
  std::error_code ec;
  if (!fs::exists(first, ec)) return first;
  // "report.csv" -> "report (1).csv"; a leading dot is part of the stem (".profile (1)").
  std::size_t dot = name.rfind('.');
  if (dot == 0 || dot == std::string::npos) dot = name.size();
  std::string stem = name.substr(0, dot);
  std::string ext = name.substr(dot);
  for (int n = 1;; ++n) {
    fs::path candidate = dir / (stem + " (" + std::to_string(n) + ")" + ext);
    if (!fs::exists(candidate, ec)) return candidate;
  }
}

}  // namespace vornic::desktop
