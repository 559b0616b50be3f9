#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zorvane {

// The file (the module's name + InstallationLayout::kModuleVersionSuffix) that records the installed version
// of one module: "name=value" lines, the first "version" line being the version.
class ModuleVersionFile
{
public:
    // Where the catalogue looks and the installer writes: ModulePaths::Locate's version file.
    // nullopt when the location or name is refused.
    static std::optional<std::filesystem::path> CataloguePath(const std::filesystem::path& programFolder,
                                                              std::string_view location,
                                                              std::string_view type, std::string_view name);

    // The "version" value; empty when the file has no such line; nullopt when there is no file.
    static std::optional<std::string> Read(const std::filesystem::path& file);

    // The "date" value: the signed date of the row that was installed; empty when not recorded.
    static std::string ReadDate(const std::filesystem::path& file);

    // Replaces the file with the line "version=" + version, then "date=" + date when there is one,
    // creating missing folders. Throws IoError.
    static void Write(const std::filesystem::path& file, const std::string& version,
                      const std::string& date = {});
};

} // namespace zorvane
