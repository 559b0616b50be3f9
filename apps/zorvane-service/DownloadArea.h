#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace zorvane::service {

// The folder whose files are served under "dl/software/". Request paths are hostile: only a
// plain relative path of ordinary names that leads to a regular file inside the folder is
// served; everything else is not found.
class DownloadArea
{
public:
    explicit DownloadArea(std::filesystem::path root);

    const std::filesystem::path& Root() const { return m_root; }

    // `relative` is the decoded path below the area, "/" separated.
    std::optional<std::filesystem::path> Resolve(std::string_view relative) const;

    // No empty, ".", ".." or hidden element, no "\", ":" or control character.
    static bool IsPlainRelativePath(std::string_view relative);

private:
    std::filesystem::path m_root;
};

} // namespace zorvane::service
