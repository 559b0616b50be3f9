#pragma once

#include <filesystem>

namespace zorvane::platform {

// Deletes everything in `folder` and, unless `contentsOnly`, the folder itself. Gives true when
// everything is gone. Read-only entries are made writable first. A symbolic link or junction
// is removed as a link: what it points to is never touched, inside the tree or outside it.
// Stops at the first entry that cannot be deleted and gives false. A folder that is itself a
// link is removed as a link; its contents alone cannot be deleted (false). A folder that does
// not exist gives false.
bool DeleteTree(const std::filesystem::path& folder, bool contentsOnly);

} // namespace zorvane::platform
