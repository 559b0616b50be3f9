#pragma once

#include <filesystem>
#include <string>

namespace zorvane {

// The connection file (InstallationLayout::kConnectionFile): the IDE's default database connection to the
// delivered server stack.
class DefaultConnectionFile
{
public:
    // The one line of 24 comma-separated fields.
    static std::string Line(const std::string& rootPassword);

    // The database root password: the build setting, or ZORVANE_DB_ROOT_PASSWORD when set.
    static std::string RootPassword();

    // Writes the file readable by its owner only (it holds a password). Throws IoError.
    static void Write(const std::filesystem::path& file, const std::string& rootPassword);
};

} // namespace zorvane
