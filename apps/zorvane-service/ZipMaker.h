#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zorvane::service {

// ZIP archives (deflate) as the installer unpacks them.
class ZipMaker
{
public:
    // A folder becomes an archive of its content (entry names relative to it, "/" separated,
    // folders included, in name order); a single file becomes an archive of that one file.
    // Symbolic links and special files are left out. Throws ArchiveError or IoError.
    static void Make(const std::filesystem::path& source, const std::filesystem::path& zipFile);

    // The entry names of an archive, in archive order; throws ArchiveError when it is not a
    // readable ZIP archive.
    static std::vector<std::string> List(const std::filesystem::path& zipFile);
};

} // namespace zorvane::service
