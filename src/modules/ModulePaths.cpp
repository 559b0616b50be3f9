/*
 * Works out module folders and checks the texts they are built from. Below combines the checks: it
 * tests location and name as text, joins them to the root, and tests the normalised path against
 * the root again.
 */
#include "modules/ModulePaths.h"

#include "common/Paths.h"
#include "common/Text.h"

namespace zorvane {

std::string ModulePaths::ResolveInstance(std::string_view location, std::string_view word)
{
    return text::ReplaceAllIgnoreAsciiCase(location, kInstancePlaceholder, word);
}

std::string ModulePaths::InstanceWord(std::string_view type)
{
    std::string word = text::ToLowerAscii(type);
    // Cuts from the first hyphen, at most 99 characters: "Release-Beta" gives "release".
    const size_t hyphen = word.find('-');
    if (hyphen != std::string::npos)
        word.erase(hyphen, 99);
    return word;
}

std::filesystem::path ModulePaths::BaseFolder(const std::filesystem::path& programFolder)
{
    // The trailing separator lets a path that ends in the marker folder match too.
    const std::string folder = paths::WithTrailingSeparator(programFolder);
    const std::string lower = text::ToLowerAscii(folder);
    // npos is the largest size_t, so the minimum is the earliest hit of either marker, or npos
    // when neither occurs.
    size_t found = std::string::npos;
    for (const char* marker : {"development\\", "development/"})
        found = std::min(found, lower.find(marker));
    if (found == std::string::npos)
        return paths::FromUtf8(folder);
    std::string base = folder;
    // Both markers are 12 characters long, and lowering ASCII letters moves no offset, so the
    // position found in the lowered copy fits here: "C:\App\Development\bin\" becomes
    // "C:\App\bin\".
    base.erase(found, std::string_view("development\\").size());
    return paths::FromUtf8(base);
}

bool ModulePaths::IsSafeName(std::string_view name)
{
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = name.size();
        // Only a whole element counts: "a..b" passes, "a/../b" does not.
        if (name.substr(start, end - start) == "..")
            return false;
        start = end + 1;
    }
    for (const char c : name) {
        if (c == ':' || static_cast<unsigned char>(c) < 0x20)
            return false;
    }
    return true;
}

bool ModulePaths::IsSafeLocation(std::string_view location)
{
    if (!location.empty() && (location.front() == '\\' || location.front() == '/'))
        return false;
    return IsSafeName(location);
}

std::optional<std::filesystem::path> ModulePaths::Below(const std::filesystem::path& root,
                                                        std::string_view location, std::string_view name)
{
    if (!IsSafeLocation(location) || !IsSafeName(name))
        return std::nullopt;
    std::string relative(location);
    if (!name.empty())
        relative.append("\\").append(name);
    // Normalising first resolves dot elements, so the containment test sees where the path really
    // ends up.
    auto joined = paths::Join(root, relative).lexically_normal();
    if (!paths::IsInside(root, joined))
        return std::nullopt;
    return joined;
}

} // namespace zorvane
