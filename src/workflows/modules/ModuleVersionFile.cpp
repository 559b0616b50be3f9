#include "modules/ModuleVersionFile.h"

#include "common/Text.h"
#include "common/TextFile.h"
#include "modules/ModulePaths.h"

namespace zorvane {

std::optional<std::filesystem::path>
ModuleVersionFile::CataloguePath(const std::filesystem::path& programFolder, std::string_view location,
                                 std::string_view type, std::string_view name)
{
    return ModulePaths::Below(programFolder, ModulePaths::ResolveInstance(location, text::ToLowerAscii(type)),
                              std::string(name) + kExtension);
}

std::optional<std::filesystem::path>
ModuleVersionFile::InstalledPath(const std::filesystem::path& programFolder, std::string_view instanceFolder,
                                 std::string_view name)
{
    return ModulePaths::Below(programFolder, instanceFolder, std::string(name) + kExtension);
}

std::optional<std::string> ModuleVersionFile::Read(const std::filesystem::path& file)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        return std::nullopt;
    return textfile::ReadNamedValue(file, "version");
}

void ModuleVersionFile::Write(const std::filesystem::path& file, const std::string& version)
{
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    textfile::WriteLines(file, {"version=" + version});
}

} // namespace zorvane
