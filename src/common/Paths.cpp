#include "common/Paths.h"

#include <algorithm>

namespace zorvane::paths {

fs::path FromUtf8(std::string_view utf8)
{
    const std::u8string u8(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size());
    return fs::path(u8);
}

std::string ToUtf8(const fs::path& path)
{
    const std::u8string u8 = path.u8string();
    return std::string(reinterpret_cast<const char*>(u8.data()), u8.size());
}

fs::path Join(const fs::path& folder, std::string_view productRelative)
{
    std::string native(productRelative);
#ifndef _WIN32
    std::replace(native.begin(), native.end(), '\\', '/');
#endif
    while (!native.empty() && (native.front() == '/' || native.front() == '\\'))
        native.erase(native.begin());
    if (native.empty())
        return folder;
    return folder / FromUtf8(native);
}

std::string WithTrailingSeparator(const fs::path& folder)
{
    std::string text = ToUtf8(folder);
    const char sep = static_cast<char>(fs::path::preferred_separator);
    if (text.empty() || (text.back() != '/' && text.back() != sep))
        text.push_back(sep);
    return text;
}

std::string WithoutTrailingSeparator(std::string_view folder)
{
    std::string text(folder);
    while (text.size() > 1 && (text.back() == '/' || text.back() == '\\'))
        text.pop_back();
    return text;
}

std::string ExecutableName(std::string_view baseName)
{
#ifdef _WIN32
    return std::string(baseName) + ".exe";
#else
    return std::string(baseName);
#endif
}

bool EntryExists(const fs::path& path)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

bool Exists(const fs::path& path)
{
    std::error_code ec;
    return fs::exists(path, ec);
}

Containment Contains(const fs::path& root, const fs::path& candidate)
{
    std::error_code ec;
    const fs::path r = fs::weakly_canonical(root, ec).lexically_normal();
    if (ec)
        return Containment::Unknown;
    const fs::path c = fs::weakly_canonical(candidate, ec).lexically_normal();
    if (ec)
        return Containment::Unknown;
    auto rit = r.begin();
    auto cit = c.begin();
    for (; rit != r.end(); ++rit, ++cit) {
        if (rit->empty() && std::next(rit) == r.end())
            break; // trailing separator of root
        if (cit == c.end() || *rit != *cit)
            return Containment::Outside;
    }
    return Containment::Inside;
}

bool IsInside(const fs::path& root, const fs::path& candidate)
{
    return Contains(root, candidate) == Containment::Inside;
}

} // namespace zorvane::paths
