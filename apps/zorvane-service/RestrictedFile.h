#pragma once

#include <filesystem>
#include <string>

namespace zorvane::service {

// Writes a file whose permissions are set before its content goes in (a private key: owner read
// and write only), under a temporary name and renamed: a write killed half way leaves no short
// file that a later start would take for a key. Throws IoError.
void WriteRestrictedFile(const std::filesystem::path& file, const std::string& content,
                         std::filesystem::perms permissions);

} // namespace zorvane::service
