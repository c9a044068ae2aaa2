// Where a file the page downloads is saved: the user's download directory, under the name the
// page suggests, never over an existing file.
#pragma once

#include <filesystem>
#include <string>

namespace vornic::desktop {

// `dir` / the suggested name reduced to a plain file name, with " (1)", " (2)", ... before the
// extension while that name is taken.
std::filesystem::path unique_download_path(const std::filesystem::path& dir,
                                           const std::string& suggested);

}  // namespace vornic::desktop
