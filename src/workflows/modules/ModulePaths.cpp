/*
 * Turns a row's location, type and name into the folder its package unpacks to and the path of its
 * version file, or into a refusal with its reason. Locate runs the whole chain: the instance word
 * goes into the location, absolute forms are turned away, "." and ".." are resolved as text, and
 * Below then joins the remainder to a root and checks that the result lies inside it. The text
 * checks need no disk. Nothing is remembered between calls, so each call judges its row afresh.
 */
#include "modules/ModulePaths.h"

#include "common/Paths.h"
#include "common/Text.h"
#include "protocol/PackageNaming.h"
#include "session/InstallationLayout.h"

#include <vector>

namespace zorvane {

std::string ModulePaths::ResolveInstance(std::string_view location, std::string_view word)
{
    return text::ReplaceAllIgnoreAsciiCase(location, kInstancePlaceholder, word);
}

std::string ModulePaths::InstanceWord(std::string_view type)
{
    // "Beta-x64-2" gives "beta": the first hyphen counts, and a type without one is used whole.
    std::string word = text::ToLowerAscii(type);
    const size_t hyphen = word.find('-');
    if (hyphen != std::string::npos)
        word.erase(hyphen, 99);
    return word;
}

std::filesystem::path ModulePaths::BaseFolder(const std::filesystem::path& programFolder)
{
    std::string folder = paths::WithTrailingSeparator(programFolder);
    // Only a last folder named exactly "development": "mydevelopment" or a "development" higher
    // up is somebody's folder name, not the developer's layout.
    constexpr std::string_view kMarker = "development";
    // For "C:\App\development\" the length is 18 and `start` is 7; folder[6] is the separator
    // before the name, so erasing from 7 leaves "C:\App\".
    const size_t length = folder.size() - 1; // without the trailing separator
    // Strictly longer, so that `start` is at least 1 and the character before it exists.
    if (length > kMarker.size()) {
        const size_t start = length - kMarker.size();
        const char before = folder[start - 1];
        // Only then is `start` where a name begins (not inside a character of several bytes).
        const bool marked =
            (before == '/' || before == '\\') &&
            text::EqualsIgnoreAsciiCase(std::string_view(folder).substr(start, kMarker.size()), kMarker);
        // The folder above must still be an installation's folder, not a drive or the root.
        if (marked && !paths::FromUtf8(folder.substr(0, start)).relative_path().empty())
            folder.erase(start);
    }
    return paths::FromUtf8(folder);
}

bool ModulePaths::IsInstallerFile(std::string_view fileName)
{
    // Windows ignores trailing dots and blanks in names.
    std::string name(fileName);
    while (!name.empty() && (name.back() == '.' || name.back() == ' '))
        name.pop_back();
    using Layout = InstallationLayout;
    // The programs are listed with and without ".exe", so the answer does not depend on the
    // platform the installer runs on.
    static const std::string kOwned[] = {
        Layout::kSettingsFile,
        Layout::kLogFile,
        Layout::kConnectionFile,
        Layout::kCompletionMarker,
        Layout::kVersionMarker,
        Layout::kMySqlJournal,
        Layout::kLockFile,
        Layout::kWindowProgram,
        std::string(Layout::kWindowProgram) + ".exe",
        Layout::kCommandLineProgram,
        std::string(Layout::kCommandLineProgram) + ".exe",
    };
    for (const auto& owned : kOwned) {
        if (text::EqualsIgnoreAsciiCase(name, owned))
            return true;
    }
    // A suffix test, unlike the whole names above: whatever stands before the suffix, the name
    // could be another module's version record. The size is compared first because the subtraction
    // would wrap around for a shorter name.
    constexpr std::string_view kVersionFile = Layout::kModuleVersionSuffix;
    return name.size() >= kVersionFile.size() &&
           text::EqualsIgnoreAsciiCase(std::string_view(name).substr(name.size() - kVersionFile.size()),
                                       kVersionFile);
}

bool ModulePaths::IsSafeName(std::string_view name)
{
    size_t start = 0;
    // "<=" lets an empty name or the empty element after a trailing separator take its round; `end
    // + 1` then passes the size and ends the loop. Only a whole element ".." is refused: "a/../b"
    // fails, "a..b" passes.
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = name.size();
        if (name.substr(start, end - start) == "..")
            return false;
        start = end + 1;
    }
    for (const char c : name) {
        // Without the cast, the bytes of a UTF-8 character would be negative where char is signed
        // and count as control characters. The colon is refused at any position, not just after a
        // drive letter.
        if (c == ':' || static_cast<unsigned char>(c) < 0x20)
            return false;
    }
    return true;
}

bool ModulePaths::IsSafeLocation(std::string_view location)
{
    // A leading separator joins to the base folder like none at all ("base\" + "\x").
    return IsSafeName(location);
}

std::optional<std::filesystem::path> ModulePaths::Below(const std::filesystem::path& root,
                                                        std::string_view location, std::string_view name)
{
    // Both parts are checked before they are joined, because normalising the joined path would
    // fold a ".." away and hide it.
    if (!IsSafeLocation(location) || !IsSafeName(name))
        return std::nullopt;
    std::string relative(location);
    if (!name.empty())
        relative.append("\\").append(name);
    auto joined = paths::Normal(paths::Join(root, relative));
    if (!paths::IsInside(root, joined))
        return std::nullopt;
    return joined;
}

namespace {

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

// "\x", "/x", "C:x", "C:\x", "\\server\share": not relative to anything of ours.
bool IsAbsoluteForm(std::string_view text)
{
    // A colon anywhere is enough, so "a\b:c" counts as absolute too.
    return (!text.empty() && IsSeparator(text.front())) || text.find(':') != std::string_view::npos;
}

bool HasControlCharacter(std::string_view text)
{
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return true;
    }
    return false;
}

// The location's elements with "." and ".." resolved; nullopt when ".." climbs above the start.
std::optional<std::string> Resolved(std::string_view location)
{
    // Works as a stack: "a\.\b\..\c" keeps a and b, drops b at the "..", and ends as "a\c". In
    // "a\..\..\a" the second ".." finds the stack empty and the location is refused, even though
    // it would come back down. Doubled separators vanish, and an empty location yields an empty
    // text, which stands for the root itself.
    std::vector<std::string> kept;
    size_t start = 0;
    while (start <= location.size()) {
        size_t end = location.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = location.size();
        const std::string element(location.substr(start, end - start));
        if (element == "..") {
            if (kept.empty())
                return std::nullopt;
            kept.pop_back();
        } else if (!element.empty() && element != ".") {
            kept.push_back(element);
        }
        start = end + 1;
    }
    std::string joined;
    for (const auto& element : kept) {
        if (!joined.empty())
            joined += '\\';
        joined += element;
    }
    return joined;
}

} // namespace

ModulePaths::Location ModulePaths::Locate(const std::filesystem::path& programFolder,
                                          std::string_view location, std::string_view type,
                                          std::string_view name)
{
    Location result;
    // Replaced before the checks, so that separators or dots brought in by the type are judged
    // along with the rest of the location.
    const std::string resolvedText = ResolveInstance(location, InstanceWord(type));
    std::string moduleName(name);
    // The product drops one leading "/" of a name: it is the package's path in the download area.
    if (!moduleName.empty() && moduleName.front() == '/')
        moduleName.erase(0, 1);
    // Has to come before Resolved, which drops empty elements and would turn "\x" into the plain
    // relative "x".
    if (IsAbsoluteForm(resolvedText) || HasControlCharacter(resolvedText)) {
        result.Refusal = "its location \"" + std::string(location) + "\" is not a folder of the installation";
        return result;
    }
    // Only one leading "/" was dropped above, so "//x" is still "/x" here and is refused as
    // absolute.
    if (moduleName.empty() || IsAbsoluteForm(moduleName) || !IsSafeName(moduleName)) {
        result.Refusal = "its name \"" + std::string(name) + "\" is not a file of the installation";
        return result;
    }
    const auto relative = Resolved(resolvedText);
    if (!relative) {
        result.Refusal = "its location \"" + std::string(location) + "\" leaves the installation folder";
        return result;
    }
    result.FileName = protocol::PackageNaming::LastPathElement(moduleName, true);
    if (result.FileName.empty() || result.FileName == "." || result.FileName == "..") {
        result.Refusal = "its name \"" + std::string(name) + "\" is not a file of the installation";
        return result;
    }
    // Links of folders that exist are followed: the result must still lie inside.
    const auto folder = Below(BaseFolder(programFolder), *relative);
    // The two roots differ only in the developer's layout: with the program folder
    // "C:\App\development" and the location "plugins", the files go to "C:\App\plugins" and the
    // record to "C:\App\development\plugins".
    const auto versionFile =
        Below(programFolder, *relative, result.FileName + InstallationLayout::kModuleVersionSuffix);
    if (!folder || !versionFile) {
        result.Refusal =
            "its location \"" + std::string(location) + "\" leads outside the installation folder";
        // Neither path has been set yet, so without the file name the result carries nothing but
        // its reason.
        result.FileName.clear();
        return result;
    }
    result.Folder = *folder;
    result.VersionFile = *versionFile;
    return result;
}

} // namespace zorvane
