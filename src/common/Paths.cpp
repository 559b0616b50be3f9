/*
 * Converts paths to and from UTF-8, joins and tidies them, and tells whether one lies inside
 * another. Most of the special handling is for Windows, where names are UTF-16 and long paths may
 * carry a prefix. Contains strips that prefix through OrdinaryForm before it resolves links, and
 * IsInside reduces its three-way answer to yes or no.
 */
#include "common/Paths.h"

#include "common/Text.h"

#include <algorithm>

namespace zorvane::paths {

fs::path FromUtf8(std::string_view utf8)
{
#ifdef _WIN32
    // The conversion to the system's UTF-16 throws on a malformed sequence; outside text may hold one.
    if (!text::IsUtf8(utf8)) {
        const std::string repaired = text::RepairedUtf8(utf8);
        const std::u8string u8(reinterpret_cast<const char8_t*>(repaired.data()), repaired.size());
        return fs::path(u8);
    }
#endif
    // The char8_t type tells fs::path that the bytes are UTF-8; plain char would be read in the
    // system's own narrow encoding.
    const std::u8string u8(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size());
    return fs::path(u8);
}

std::string ToUtf8(const fs::path& path)
{
#ifdef _WIN32
    // Windows names may hold a lone surrogate, which the standard conversion throws on: it is shown
    // as U+FFFD.
    const std::wstring& wide = path.native();
    std::string utf8;
    utf8.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char32_t c = static_cast<char16_t>(wide[i]);
        // Joins a surrogate pair and steps over its second half: D83D DE00 gives 0x10000 + (0x3D
        // << 10) + 0x200 = U+1F600. A half without its partner falls to the next branch.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
            wide[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char16_t>(wide[++i]) - 0xDC00);
        else if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD;
        // Writes one to four bytes by the size of the code point: U+00E9 becomes C3 A9, and
        // U+1F600 becomes F0 9F 98 80.
        if (c < 0x80) {
            utf8 += static_cast<char>(c);
        } else if (c < 0x800) {
            utf8 += static_cast<char>(0xC0 | (c >> 6));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            utf8 += static_cast<char>(0xE0 | (c >> 12));
            utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            utf8 += static_cast<char>(0xF0 | (c >> 18));
            utf8 += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return utf8;
#else
    const std::u8string u8 = path.u8string();
    return std::string(reinterpret_cast<const char*>(u8.data()), u8.size());
#endif
}

fs::path Join(const fs::path& folder, std::string_view productRelative)
{
    std::string native(productRelative);
#ifndef _WIN32
    std::replace(native.begin(), native.end(), '\\', '/');
#endif
    // A leading separator would make the right side rooted, and the "/" operator would then drop
    // the folder. "\xampp\php" is therefore joined as "xampp\php".
    while (!native.empty() && (native.front() == '/' || native.front() == '\\'))
        native.erase(native.begin());
    // Appending an empty path would add a trailing separator to the folder.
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
    // Stops at one character, so that the root "/" is not emptied.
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

// A link whose target is gone exists here but not for Exists. The error_code overload reports a
// failure without throwing.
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

fs::path OrdinaryForm(const fs::path& path)
{
#ifdef _WIN32
    const std::wstring& native = path.native();
    // The longer prefix must be tested first, because it also begins with the shorter one.
    // "\\?\UNC\server\share" loses 8 characters and gets "\\" back; "\\?\C:\a" loses 4.
    if (native.rfind(L"\\\\?\\UNC\\", 0) == 0)
        return fs::path(L"\\\\" + native.substr(8));
    if (native.rfind(L"\\\\?\\", 0) == 0)
        return fs::path(native.substr(4));
#endif
    return path;
}

fs::path Normal(const fs::path& path)
{
#ifdef _WIN32
    const std::wstring& native = path.native();
    // The path is normalised without its prefix, which is then put back. For a network path
    // substr(2) drops the "\\" that OrdinaryForm had added.
    if (native.rfind(L"\\\\?\\UNC\\", 0) == 0)
        return fs::path(L"\\\\?\\UNC\\" + OrdinaryForm(path).lexically_normal().native().substr(2));
    if (native.rfind(L"\\\\?\\", 0) == 0)
        return fs::path(L"\\\\?\\" + OrdinaryForm(path).lexically_normal().native());
#endif
    return path.lexically_normal();
}

Containment Contains(const fs::path& root, const fs::path& candidate)
{
    std::error_code ec;
    // weakly_canonical resolves links in the part that exists and accepts a remainder that does
    // not, so a file still to be created can be tested.
    const fs::path r = fs::weakly_canonical(OrdinaryForm(root), ec).lexically_normal();
    if (ec)
        return Containment::Unknown;
    const fs::path c = fs::weakly_canonical(OrdinaryForm(candidate), ec).lexically_normal();
    if (ec)
        return Containment::Unknown;
    auto rit = r.begin();
    auto cit = c.begin();
    // Compares whole components, not characters: "/opt/application" is outside "/opt/app", because
    // "application" differs from "app". When root runs out first, or both end together, the
    // candidate is inside.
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
