#include "package/DownloadView.h"

#include <algorithm>

namespace zorvane {

std::string ReceivedLabel(std::uint64_t bytes)
{
    return std::to_string(bytes / 1024) + " KB ";
}

std::string PackageTotalLabel(std::uint64_t received, std::uint64_t expected)
{
    if (expected == 0)
        return {};
    // The estimate may fall short of the last part: never more than all of it.
    const std::uint64_t shown = std::min(received, expected);
    const std::uint64_t percent = shown * 100 / expected;
    // Rounded up: a package of a few hundred bytes is not "of 0 KB".
    const auto kilobytes = [](std::uint64_t bytes) { return std::to_string((bytes + 1023) / 1024); };
    return "package: " + kilobytes(shown) + " of " + kilobytes(expected) + " KB (" + std::to_string(percent) +
           " %)";
}

} // namespace zorvane
