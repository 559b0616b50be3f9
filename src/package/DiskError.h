#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

namespace zorvane {

// Names a failure of the local disk for what it is, so that it is neither retried nor reported
// as a network problem: no space, no permission, a read-only file system, a path that cannot be
// made.
class DiskError
{
public:
    // Free bytes for the user in a folder; nothing when the system cannot tell. Tests inject one.
    using FreeSpace = std::function<std::optional<std::uint64_t>(const std::filesystem::path& folder)>;

    // The system's answer for `folder`.
    static std::optional<std::uint64_t> SystemFreeSpace(const std::filesystem::path& folder);

    // The error of the last failed C or C++ library call on this thread (errno), for streams
    // that do not say why they failed.
    static std::error_code Last();

    // "Not enough space in F: 212 MiB needed, 40 MiB free", "No permission to write in F", ...;
    // `needed` when it is known. Any other error: "Cannot write in F: " and the system's text.
    static std::string Describe(const std::filesystem::path& folder, std::error_code error,
                                std::optional<std::uint64_t> needed = {},
                                const FreeSpace& freeSpace = SystemFreeSpace);

    // The text above for a lack of space when `folder` has less than `needed` free; nothing
    // when there is room or the system cannot tell.
    static std::optional<std::string> CheckRoom(const std::filesystem::path& folder, std::uint64_t needed,
                                                const FreeSpace& freeSpace = SystemFreeSpace);

    // Bytes as whole MiB, or KiB below 10 MiB; what is needed is rounded up, what is free down.
    static std::string Size(std::uint64_t bytes, bool roundUp);
};

} // namespace zorvane
