#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace zorvane::platform {

// Deletes everything in `folder` and, unless `contentsOnly`, the folder itself. Gives true when
// everything is gone. Read-only entries are made writable first. A symbolic link or junction
// is removed as a link: what it points to is never touched, inside the tree or outside it.
// Stops at the first entry that cannot be deleted and gives false. A folder that is itself a
// link is removed as a link; its contents alone cannot be deleted (false). A folder that does
// not exist gives false.
bool DeleteTree(const std::filesystem::path& folder, bool contentsOnly);

// Whether the entry itself is a symbolic link or, on Windows, any reparse point (a symbolic link,
// a junction, a mount point): something that leads elsewhere. What it leads to is not looked at.
// False when the entry is missing. Every link check goes through here: the standard library of
// some Windows toolchains reports links as what they point to.
bool IsLink(const std::filesystem::path& entry);

// What tells one file or folder from every other on its volume, kept across a rename on that
// volume (device and inode; volume serial and file index). Nothing when the entry is missing or
// cannot be asked; a link is asked about itself, not its target.
std::optional<std::string> EntryIdentity(const std::filesystem::path& entry);

struct FolderEntry
{
    std::filesystem::path Path;
    bool Folder = false; // a real folder, not a link to one
    bool Link = false;   // a symbolic link, junction or other reparse point
};
// The entries of a folder, without "." and ".."; `error` is set when it cannot be listed. A long
// folder in the "\\?\" form is listed whole: the standard library's iterator of the Windows
// toolchain cuts long paths and may list another folder.
std::vector<FolderEntry> FolderEntries(const std::filesystem::path& folder, std::error_code& error);

// The form of a folder that the system's file calls take at any length. On Windows that is the
// "\\?\" form (absolute, backslashes only) once the folder is long enough that what lies below it
// could pass the 260 characters of the ordinary form; shorter folders, and every folder on other
// systems, stay as they are, so that what the user reads is what they chose.
std::filesystem::path LongPathForm(const std::filesystem::path& folder);

} // namespace zorvane::platform
