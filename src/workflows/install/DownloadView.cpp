/*
 * Turns a byte count into whole kilobytes; 2047 gives "1 KB ".
 */
#include "install/DownloadView.h"

namespace zorvane {

std::string ReceivedLabel(std::uint64_t bytes)
{
    return std::to_string(bytes / 1024) + " KB ";
}

} // namespace zorvane
