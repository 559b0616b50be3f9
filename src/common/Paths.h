#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zorvane::paths {

namespace fs = std::filesystem;

// UTF-8 text <-> path, the same on every platform.
fs::path FromUtf8(std::string_view utf8);
std::string ToUtf8(const fs::path& path);

// The installer writes relative paths the product's way, with backslashes ("xampp\php").
// Joins such a relative path to a folder as a native path.
fs::path Join(const fs::path& folder, std::string_view productRelative);

// Native text of a folder with exactly one trailing separator, as the product shows folders.
std::string WithTrailingSeparator(const fs::path& folder);
std::string WithoutTrailingSeparator(std::string_view folder);

// "zorvaneide" -> "zorvaneide.exe" on Windows, unchanged elsewhere.
std::string ExecutableName(std::string_view baseName);

// On Windows a long path may be in the "\\?\" form, which the system takes at any length but the
// standard library's path arithmetic does not know: OrdinaryForm takes the prefix off (for a
// comparison, a working folder, a resolution), Normal is lexically_normal() keeping the form.
fs::path OrdinaryForm(const fs::path& path);
fs::path Normal(const fs::path& path);

// Whether something is there; a link counts as itself, its target is not looked at. Errors
// count as nothing there.
bool EntryExists(const fs::path& path);
// The same, following links.
bool Exists(const fs::path& path);

// Whether `candidate`, once normalised and its links resolved, lies inside `root` (or is root
// itself); Unknown when either cannot be resolved (a name too long, a loop of links).
enum class Containment
{
    Inside,
    Outside,
    Unknown,
};
Containment Contains(const fs::path& root, const fs::path& candidate);

// Contains() is Inside: a path the system cannot resolve is never inside.
bool IsInside(const fs::path& root, const fs::path& candidate);

} // namespace zorvane::paths
