/*
 * Reads and writes a component's installed version as a one-line text file.
 */
#include "package/VersionMarkerFile.h"

#include "common/TextFile.h"

namespace zorvane {

std::optional<std::string> VersionMarkerFile::Read(const std::filesystem::path& file)
{
    std::error_code ec;
    // With the error code, a failed lookup gives nullopt instead of an exception.
    if (!std::filesystem::is_regular_file(file, ec))
        return std::nullopt;
    return textfile::ReadNamedValue(file, "version");
}

void VersionMarkerFile::Write(const std::filesystem::path& file, const std::string& version)
{
    textfile::WriteLines(file, {"version=" + version});
}

} // namespace zorvane
