/*
 * Turns a failed write or a shortage of free space into one sentence for the user. A caller can
 * ask CheckRoom before it writes, or pass the code from Last to Describe after a stream has
 * failed. Both ways end in Describe, which picks the sentence by error code and asks for the free
 * space through a replaceable function. Nothing is kept between calls.
 */
#include "package/DiskError.h"

#include "common/Paths.h"

#include <cerrno>

namespace zorvane {

namespace fs = std::filesystem;

std::optional<std::uint64_t> DiskError::SystemFreeSpace(const fs::path& folder)
{
    // The folder itself may not be there yet: ask the nearest one that is.
    std::error_code ec;
    fs::path existing = folder;
    // With only "/data" present, "/data/a/b" climbs to "/data". The last test ends the loop at a
    // root, which is its own parent.
    while (!existing.empty() && !fs::exists(existing, ec) && existing.has_parent_path() &&
           existing.parent_path() != existing)
        existing = existing.parent_path();
    const auto space = fs::space(existing, ec);
    if (ec || space.available == static_cast<std::uintmax_t>(-1))
        return std::nullopt;
    return space.available;
}

std::error_code DiskError::Last()
{
    // Successful calls need not clear errno, so a caller sets it to 0 before the operation it
    // wants explained. A 0 here becomes io_error, since an error_code of 0 would read as success.
    const int error = errno;
    return error != 0 ? std::error_code(error, std::generic_category())
                      : std::make_error_code(std::errc::io_error);
}

std::string DiskError::Size(std::uint64_t bytes, bool roundUp)
{
    // MiB from 10 MiB on, KiB below, so that a small shortage does not read "0 MiB".
    constexpr std::uint64_t kKiB = 1024;
    constexpr std::uint64_t kMiB = 1024 * kKiB;
    const std::uint64_t unit = bytes >= 10 * kMiB ? kMiB : kKiB;
    // 10485759 bytes, one short of 10 MiB, rounded up give 10240 KiB. Testing the remainder,
    // instead of adding unit - 1 first, cannot overflow for huge sizes.
    const std::uint64_t whole = bytes / unit + (roundUp && bytes % unit != 0 ? 1 : 0);
    return std::to_string(whole) + (unit == kMiB ? " MiB" : " KiB");
}

std::string DiskError::Describe(const fs::path& folder, std::error_code error,
                                std::optional<std::uint64_t> needed, const FreeSpace& freeSpace)
{
    const std::string shown = paths::WithoutTrailingSeparator(paths::ToUtf8(folder));
    if (error == std::errc::no_space_on_device || error == std::errc::file_too_large) {
        std::string text = "Not enough space in " + shown + ": ";
        if (needed)
            text += Size(*needed, true) + " needed, ";
        // Free space is rounded down: a disk that is full keeps a few bytes for itself.
        const auto free = freeSpace ? freeSpace(folder) : std::nullopt;
        text += free ? Size(*free, false) : std::string("unknown");
        return text + " free";
    }
    if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted)
        return "No permission to write in " + shown;
    if (error == std::errc::read_only_file_system)
        return shown + " is on a read-only file system";
    if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory ||
        error == std::errc::filename_too_long)
        return "The path " + shown + " cannot be made: " + error.message();
    return "Cannot write in " + shown + ": " + error.message();
}

std::optional<std::string> DiskError::CheckRoom(const fs::path& folder, std::uint64_t needed,
                                                const FreeSpace& freeSpace)
{
    const auto free = freeSpace ? freeSpace(folder) : std::nullopt;
    // An unknown amount of free space does not stop the write, and an exact fit is enough.
    if (!free || *free >= needed)
        return std::nullopt;
    // Describe gets the figure just measured, so the text cannot show a newer one that contradicts
    // the refusal.
    return Describe(folder, std::make_error_code(std::errc::no_space_on_device), needed,
                    [free](const fs::path&) { return free; });
}

} // namespace zorvane
