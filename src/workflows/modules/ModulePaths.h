#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zorvane {

// Where a module's files go. Locations and names come from the service and decide where files
// are written, so a path that would leave its folder (absolute, drive-qualified, "..") is
// refused instead of followed.
class ModulePaths
{
public:
    // Where one module goes, by the one rule for files and version file alike: the location with
    // "[%instance%]" replaced and ".." resolved must stay inside the installation; absolute forms
    // (a leading separator, a drive, a share) are refused. The package unpacks into Folder (below
    // the base folder); its version file is the package file's name + ".pver" in the same
    // relative folder below the program folder.
    struct Location
    {
        std::filesystem::path Folder;
        std::filesystem::path VersionFile;
        std::string FileName; // the package file: the name's last element
        std::string Refusal;  // why not, when the paths are empty
        bool Ok() const { return Refusal.empty(); }
    };
    static Location Locate(const std::filesystem::path& programFolder, std::string_view location,
                           std::string_view type, std::string_view name);

    static constexpr const char* kInstancePlaceholder = "[%instance%]";

    // Every "[%instance%]" (letter case ignored) replaced by `word`.
    static std::string ResolveInstance(std::string_view location, std::string_view word);

    // The instance word of a row's type: lower case, cut at its first hyphen.
    static std::string InstanceWord(std::string_view type);

    // The program folder, or its parent when its last folder is named "development" (letter
    // case ignored) and the parent is not a root: an installer that runs from a "development"
    // folder installs one level up.
    static std::filesystem::path BaseFolder(const std::filesystem::path& programFolder);

    // A file name that the installer itself writes or runs (settings, markers, version files,
    // the log, the connection file, the lock, its programs): a module of that name would replace it.
    static bool IsInstallerFile(std::string_view fileName);

    // A location written the product's way ("release\plugins") that stays below the folder it is
    // joined to: no drive or other ":", no ".." element, no control characters. Leading
    // separators are dropped by the join. Empty is the folder itself.
    static bool IsSafeLocation(std::string_view location);
    // The same for text that follows a separator (a module name): leading separators are
    // harmless there, the rest is not.
    static bool IsSafeName(std::string_view name);

    // root + location + "\" + name (the name may be empty), or nullopt when either part is not
    // safe or the result would not lie inside `root` (also after resolving links of folders
    // that exist).
    static std::optional<std::filesystem::path> Below(const std::filesystem::path& root,
                                                      std::string_view location, std::string_view name = {});
};

} // namespace zorvane
