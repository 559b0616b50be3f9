#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zorvane::test {

// A fresh folder under the system's temporary folder, removed with everything in it on exit.
class TempFolder
{
public:
    explicit TempFolder(std::string_view hint = "zorvane");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    // Writes a file (parents created) with exactly the given bytes.
    std::filesystem::path Write(std::string_view relative, std::string_view content) const;

private:
    std::filesystem::path m_path;
};

std::string ReadFile(const std::filesystem::path& file);

// Everything below a folder, as sorted relative names ("sub/", "sub/x.txt").
std::vector<std::string> Listing(const std::filesystem::path& folder);

} // namespace zorvane::test
