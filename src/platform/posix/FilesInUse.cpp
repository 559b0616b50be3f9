/*
 * Recognises errors that mean a file is in use and finds the processes that hold a file open.
 * FileHolders resolves the path, then compares it with the targets of the descriptor links under
 * /proc; processes whose descriptors it cannot list are missing from the result.
 */
#include "platform/FilesInUse.h"

#include "platform/posix/ProcFiles.h"

#include <dirent.h>

#include <cerrno>
#include <memory>

namespace zorvane::platform {

bool IsInUseError(const std::error_code& error)
{
    // The same number can mean something else in another category, so errno values are compared
    // only within these two.
    const bool errnoValue =
        error.category() == std::generic_category() || error.category() == std::system_category();
    return errnoValue && (error.value() == EBUSY || error.value() == ETXTBSY);
}

std::error_code RenameEntry(const std::filesystem::path& from, const std::filesystem::path& to)
{
    std::error_code ec;
    std::filesystem::rename(from, to, ec);
    return ec;
}

std::vector<FileHolder> FileHolders(const std::filesystem::path& file)
{
    std::vector<FileHolder> holders;
    std::error_code ec;
    // The kernel's links show resolved absolute paths, so a relative path or one through a link
    // would never match.
    const auto wanted = std::filesystem::canonical(file, ec);
    if (ec)
        return holders;
    const std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
    if (!proc)
        return holders;
    while (const dirent* process = readdir(proc.get())) {
        if (!procfs::IsPidName(process->d_name))
            continue;
        const std::string base = std::string("/proc/") + process->d_name;
        const std::unique_ptr<DIR, int (*)(DIR*)> fds(opendir((base + "/fd").c_str()), closedir);
        if (!fds)
            continue; // another user's process, or one that has ended
        while (const dirent* fd = readdir(fds.get())) {
            if (fd->d_name[0] == '.')
                continue;
            if (procfs::ReadLink(base + "/fd/" + fd->d_name) != wanted.native())
                continue;
            std::string name = procfs::ReadFile(base + "/comm");
            while (!name.empty() && (name.back() == '\n' || name.back() == '\r'))
                name.pop_back();
            // One open descriptor is enough: a process is listed once.
            holders.push_back({std::stoi(process->d_name), name});
            break;
        }
    }
    return holders;
}

std::optional<std::filesystem::path> FirstFileInUse(const std::filesystem::path&)
{
    return std::nullopt;
}

} // namespace zorvane::platform
