#pragma once

#include "protocol/PackageCipher.h"

#include "common/Text.h"
#include "support/TempFolder.h"

#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace zorvane::test {

// What the installer does with the parts of a package, done the plain way: read the index part,
// join the data parts it names (the name before the digest), decipher the result.
inline std::string JoinAndDecipher(const std::filesystem::path& folder, const std::string& stem,
                                   const std::string& keyText)
{
    std::string joined;
    for (const auto& line : text::SplitLines(ReadFile(folder / (stem + ".000"))))
        joined += ReadFile(folder / line.substr(0, line.find(' ')));
    const auto plain = protocol::PackageCipher::Transform(
        keyText, protocol::PackageCipher::Direction::Decipher,
        std::span(reinterpret_cast<const uint8_t*>(joined.data()), joined.size()));
    return std::string(plain.begin(), plain.end());
}

// The entries of a ZIP archive held in memory: name -> content (folders map to "").
inline std::map<std::string, std::string> ZipEntries(const std::string& zip)
{
    std::map<std::string, std::string> entries;
    archive* reader = archive_read_new();
    archive_read_support_format_zip(reader);
    if (archive_read_open_memory(reader, zip.data(), zip.size()) != ARCHIVE_OK) {
        archive_read_free(reader);
        return entries;
    }
    archive_entry* entry = nullptr;
    while (archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
        std::string content;
        char buffer[4096];
        la_ssize_t got = 0;
        while ((got = archive_read_data(reader, buffer, sizeof buffer)) > 0)
            content.append(buffer, static_cast<size_t>(got));
        entries[archive_entry_pathname(entry)] = content;
    }
    archive_read_free(reader);
    return entries;
}

} // namespace zorvane::test
