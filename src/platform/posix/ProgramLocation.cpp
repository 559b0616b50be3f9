/*
 * Finds the folder of the running executable by reading the /proc/self/exe link, and falls back to
 * the current folder when the link cannot be read.
 */
#include "platform/ProgramLocation.h"

namespace zorvane::platform {

std::filesystem::path ExecutableFolder()
{
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return std::filesystem::current_path();
    return exe.parent_path();
}

} // namespace zorvane::platform
