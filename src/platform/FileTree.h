#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zorvane::platform {

// Deletes everything in `folder` and, unless `contentsOnly`, the folder itself. Gives true when
// everything is gone. Read-only entries are made writable first. A symbolic link or junction
// is removed as a link: what it points to is never touched, inside the tree or outside it.
// Stops at the first entry that cannot be deleted and gives false. A folder that is itself a
// link is removed as a link; its contents alone cannot be deleted (false). A folder that does
// not exist gives false.
bool DeleteTree(const std::filesystem::path& folder, bool contentsOnly);

// What tells one file or folder from every other on its volume, kept across a rename on that
// volume (device and inode; volume serial and file index). Nothing when the entry is missing or
// cannot be asked; a link is asked about itself, not its target.
std::optional<std::string> EntryIdentity(const std::filesystem::path& entry);

} // namespace zorvane::platform
