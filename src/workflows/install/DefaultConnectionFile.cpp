/*
 * Builds the one-line record of a default database connection and creates the file that holds it.
 * Write uses the password it is given, so a caller that wants the configured one asks RootPassword
 * first.
 */
#include "install/DefaultConnectionFile.h"

#include "common/TextFile.h"
#include "platform/SystemText.h"

#include <array>

namespace zorvane {

std::string DefaultConnectionFile::Line(const std::string& rootPassword)
{
    const std::array<std::string, 24> fields{
        "componentdbsamplesdb", "mysql", "PDO_MYSQL", "", "localhost", "3307", "root", rootPassword,
        "employees", "Y-m-d", "", "N", "", "", "",
        // The paging template holds a comma, so it is quoted.
        "\"select {%SQL%} limit {%OFFSET%}, {%COUNT%}\"", "utf8", "N", "", "N", "", "Y", "", ""};
    std::string line;
    // Fields are known by their position, so empty ones still get their comma: 24 fields make 23
    // commas.
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += ',';
        line += fields[i];
    }
    return line;
}

std::string DefaultConnectionFile::RootPassword()
{
    const auto value = platform::EnvironmentValue("ZORVANE_DB_ROOT_PASSWORD");
    // A variable that is set but empty counts as not set, and the built-in password is used.
    return value && !value->empty() ? *value : std::string(ZORVANE_DEFAULT_DB_ROOT_PASSWORD);
}

void DefaultConnectionFile::Write(const std::filesystem::path& file, const std::string& rootPassword)
{
    {
        // Create it empty and private before the password goes in.
        textfile::WriteLines(file, {});
        std::error_code ec;
        std::filesystem::permissions(file,
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::replace, ec);
    }
    textfile::WriteLines(file, {Line(rootPassword)});
}

} // namespace zorvane
