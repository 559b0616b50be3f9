#include "package/DownloadView.h"

namespace zorvane {

std::string ReceivedLabel(std::uint64_t bytes)
{
    return std::to_string(bytes / 1024) + " KB ";
}

std::string PackageTotalLabel(std::uint64_t received, std::uint64_t expected)
{
    if (expected == 0)
        return {};
    // The estimate may fall short of the last part: never more than 100 %.
    const std::uint64_t percent = received >= expected ? 100 : received * 100 / expected;
    // Rounded up: a package of a few hundred bytes is not "of 0 KB".
    return "of " + std::to_string((expected + 1023) / 1024) + " KB (" + std::to_string(percent) + " %)";
}

} // namespace zorvane
