#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zorvane::test {

// An installation folder as the installer leaves it, with the user's data in it: projects, temp,
// web pages, MySQL data, the installer itself, a folder of the user's, and links from the
// installation to `outside` (which gets a file "keep.txt").
void MakeSampleInstallation(const std::filesystem::path& program, const std::filesystem::path& outside);

// Every entry below `folder` as a relative path with "/", links listed but not followed.
std::vector<std::string> TreeOf(const std::filesystem::path& folder);

} // namespace zorvane::test
