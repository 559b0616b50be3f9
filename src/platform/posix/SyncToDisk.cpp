/*
 * Flushes one file to the disk with fsync and returns false when either the open or the flush
 * fails.
 */
#include "platform/SyncToDisk.h"

#include <fcntl.h>
#include <unistd.h>

namespace zorvane::platform {

bool SyncToDisk(const std::filesystem::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

} // namespace zorvane::platform
