/*
 * Keeps the record of a module's installed version as a small text file of named values. Write
 * produces the lines that Read and ReadDate look up later, and the path comes from
 * ModulePaths::Locate, so a refused location has no record to look for.
 */
#include "modules/ModuleVersionFile.h"

#include "common/TextFile.h"
#include "modules/ModulePaths.h"

namespace zorvane {

std::optional<std::filesystem::path>
ModuleVersionFile::CataloguePath(const std::filesystem::path& programFolder, std::string_view location,
                                 std::string_view type, std::string_view name)
{
    // The installer writes it where the same rule puts the module's files.
    auto located = ModulePaths::Locate(programFolder, location, type, name);
    if (!located.Ok())
        return std::nullopt;
    return std::move(located.VersionFile);
}

std::optional<std::string> ModuleVersionFile::Read(const std::filesystem::path& file)
{
    std::error_code ec;
    // With the error code, a path that cannot be examined does not throw; like a folder of that
    // name, it counts as no file.
    if (!std::filesystem::is_regular_file(file, ec))
        return std::nullopt;
    return textfile::ReadNamedValue(file, "version");
}

std::string ModuleVersionFile::ReadDate(const std::filesystem::path& file)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        return {};
    return textfile::ReadNamedValue(file, "date");
}

void ModuleVersionFile::Write(const std::filesystem::path& file, const std::string& version,
                              const std::string& date)
{
    std::error_code ec;
    // The error code is not examined: a folder that is still missing shows when the lines are
    // written.
    std::filesystem::create_directories(file.parent_path(), ec);
    std::vector<std::string> lines{"version=" + version};
    // A line break in the date would make a line of its own.
    if (!date.empty() && date.find_first_of("\r\n") == std::string::npos)
        lines.push_back("date=" + date);
    textfile::WriteLines(file, lines);
}

} // namespace zorvane
