#pragma once

#include <filesystem>

namespace zorvane::platform {

// The folder that holds the running executable: the installation folder.
std::filesystem::path ExecutableFolder();

} // namespace zorvane::platform
