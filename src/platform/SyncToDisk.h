#pragma once

#include <filesystem>

namespace zorvane::platform {

// Waits until what was written to the file is on the disk, so that a rename after it never
// names a file whose data a power cut can still take. False when the file cannot be opened or
// the system refuses.
bool SyncToDisk(const std::filesystem::path& file);

} // namespace zorvane::platform
