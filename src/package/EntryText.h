#pragma once

#include "common/Paths.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace zorvane::entry_text {

// The path in double quotes, appended piece by piece: GCC 12 -O3 takes "\"" + string for an
// overlapping copy (-Wrestrict).
inline std::string Quoted(const std::filesystem::path& path)
{
    std::string quoted(1, '"');
    quoted += paths::ToUtf8(path);
    quoted += '"';
    return quoted;
}

inline bool HasControlCharacter(std::string_view name)
{
    for (const unsigned char c : name) {
        if (c < 0x20 || c == 0x7F)
            return true;
    }
    return false;
}

// For messages: the name with control characters shown as "?".
inline std::string Printable(std::string_view name)
{
    std::string shown(name);
    for (char& c : shown) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    }
    return shown;
}

inline std::string EntryError(std::string_view name, std::string_view why)
{
    return "Refused archive entry \"" + Printable(name) + "\": " + std::string(why);
}

} // namespace zorvane::entry_text
