#include "platform/InstallationLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace zorvane::platform {

namespace fs = std::filesystem;

namespace {

// Never through a link: the file is ours, in the folder we were given. Not inherited by the
// programs the installer starts, or the IDE would keep the installation locked. Owner-only: any
// user who could open it, even to read, could flock it and hold every install off.
int OpenLockFile(const fs::path& programFolder, int flags)
{
    const fs::path file = programFolder / InstallationLock::kFileName;
    int fd = -1;
    do {
        fd = ::open(file.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// A lock file an earlier version made readable to all is narrowed too, when it is ours.
void MakeOwnerOnly(int fd)
{
    struct stat status
    {};
    if (::fstat(fd, &status) == 0 && (status.st_mode & (S_IRWXG | S_IRWXO)) != 0 &&
        status.st_uid == ::geteuid())
        ::fchmod(fd, S_IRUSR | S_IWUSR);
}

std::string Failure(const fs::path& programFolder, const char* what, int code)
{
    return std::string("Cannot ") + what + " \"" + (programFolder / InstallationLock::kFileName).string() +
           "\": " + std::strerror(code);
}

void WriteHolder(int fd)
{
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) == 0) {
        // Only a hint for the next process; the lock itself is what counts.
        [[maybe_unused]] const auto written = ::pwrite(fd, pid.data(), pid.size(), 0);
    }
}

} // namespace

InstallationLock::Attempt InstallationLock::Take(const fs::path& programFolder, bool wait)
{
    Attempt attempt;
    const int fd = OpenLockFile(programFolder, O_RDWR | O_CREAT);
    if (fd < 0) {
        attempt.Error = Failure(programFolder, "open", errno);
        return attempt;
    }
    int result = 0;
    do {
        result = ::flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int code = errno;
        ::close(fd);
        if (code == EWOULDBLOCK) {
            attempt.Result = State::Busy;
            attempt.HolderPid = Holder(programFolder);
        } else {
            attempt.Error = Failure(programFolder, "lock", code);
        }
        return attempt;
    }
    MakeOwnerOnly(fd);
    WriteHolder(fd);
    attempt.Result = State::Held;
    attempt.Lock.emplace(InstallationLock(fd));
    return attempt;
}

std::int64_t InstallationLock::Holder(const fs::path& programFolder)
{
    const int fd = OpenLockFile(programFolder, O_RDONLY);
    if (fd < 0)
        return 0;
    char text[32] = {};
    const auto got = ::pread(fd, text, sizeof text - 1, 0);
    ::close(fd);
    return got > 0 ? PidFrom(std::string_view(text, static_cast<std::size_t>(got))) : 0;
}

void InstallationLock::Release() noexcept
{
    // The file stays: deleting it would let a third process lock a new file while a second one
    // still waits on the old.
    if (m_handle >= 0)
        ::close(static_cast<int>(m_handle));
    m_handle = -1;
}

} // namespace zorvane::platform
