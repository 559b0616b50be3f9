#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zorvane {

// A component's version marker (InstallationLayout::kVersionMarker): the installed version of one component,
// as "version=" + text.
class VersionMarkerFile
{
public:
    // The value of the first line named "version" (ASCII case ignored); empty when the file has
    // no such line; nullopt when the file does not exist.
    static std::optional<std::string> Read(const std::filesystem::path& file);

    // Replaces the file with the one line "version=" + version. Throws IoError (for example when
    // the folder does not exist).
    static void Write(const std::filesystem::path& file, const std::string& version);
};

} // namespace zorvane
