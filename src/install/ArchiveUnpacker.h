#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace zorvane {

// Extracts a ZIP archive below a folder. Nothing lands outside the folder: absolute names,
// drive letters, ".." and links are refused.
class ArchiveUnpacker
{
public:
    struct Result
    {
        bool Ok = false;
        int Entries = 0;   // entries extracted
        std::string Error; // why extraction stopped, when not Ok
    };

    // Called after every entry, so that the window can advance its progress bar and stay alive.
    using Progress = std::function<void()>;

    // Throws ArchiveError when the archive cannot be opened or its directory read (missing file,
    // not a ZIP archive). Errors while extracting entries stop the extraction and are returned.
    static Result UnpackArchive(const std::filesystem::path& archive,
                                const std::filesystem::path& outputFolder, const Progress& progress = {});

    // The entry name as a relative native path, or empty when it would leave the target folder.
    static std::filesystem::path SafeEntryPath(const std::string& entryName);
};

} // namespace zorvane
