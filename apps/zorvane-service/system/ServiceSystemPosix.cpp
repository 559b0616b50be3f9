/*
 * Implements the service's system calls for POSIX: durable file writing, file locks, hidden
 * password input, stop signals and socket errors. File and lock objects own one descriptor each,
 * with -1 meaning none, and close it in their destructor. Failures are read from errno right after
 * the call, before other work can change it.
 */
#include "ServiceSystem.h"

#include "common/Errors.h"
#include "common/Paths.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace zorvane::service::sys {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Fail(std::string_view what, const fs::path& path, int error)
{
    throw IoError("cannot " + std::string(what) + " " + paths::ToUtf8(path) + ": " + std::strerror(error));
}

// Retries when a signal interrupts the call. The descriptor is not inherited by programs started
// later. The mode counts only when the file is created, and the umask narrows it.
int Open(const fs::path& path, int flags)
{
    int fd = -1;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

WrittenFile::WrittenFile(fs::path file) : m_file(std::move(file))
{
    m_handle = Open(m_file, O_WRONLY | O_CREAT | O_TRUNC);
    if (m_handle < 0)
        Fail("write", m_file, errno);
}

WrittenFile::~WrittenFile()
{
    if (m_handle >= 0)
        ::close(static_cast<int>(m_handle));
}

void WrittenFile::Write(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    // A write may take only part of the data: of 10000 bytes it may accept 4096, and the loop goes
    // on with 5904. A result of 0 sets no errno, so EIO stands in.
    while (size > 0) {
        const ssize_t n = ::write(static_cast<int>(m_handle), bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            Fail("write", m_file, n == 0 ? EIO : errno);
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
}

void WrittenFile::Sync()
{
    if (::fsync(static_cast<int>(m_handle)) != 0)
        Fail("write", m_file, errno);
}

void WrittenFile::Close()
{
    // The handle is given up before closing, so the destructor cannot close the same number again,
    // even if close reports an error.
    const int fd = static_cast<int>(std::exchange(m_handle, -1));
    if (::close(fd) != 0)
        Fail("write", m_file, errno);
}

bool IsLink(const fs::path& entry)
{
    struct stat info;
    // lstat looks at the entry itself instead of its target. An entry that cannot be examined
    // counts as no link.
    return ::lstat(entry.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

void SyncToDisk(const fs::path& path, bool folder)
{
    const int fd = Open(path, folder ? O_RDONLY | O_DIRECTORY : O_RDONLY);
    if (fd < 0)
        Fail("sync", path, errno);
    const bool synced = ::fsync(fd) == 0;
    // Saved because the close that follows may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (!synced)
        Fail("sync", path, error);
}

std::optional<FileLock> FileLock::Take(const fs::path& file, bool wait)
{
    const int fd = Open(file, O_RDWR | O_CREAT);
    if (fd < 0)
        return std::nullopt;
    int result = 0;
    do {
        // flock ties the lock to this opening of the file, so a second Take conflicts even within
        // one process. Without wait, a held lock fails at once.
        result = ::flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        ::close(fd);
        return std::nullopt;
    }
    // The temporary is moved into the optional and left with -1, so its destructor does not
    // release the lock.
    return FileLock(fd);
}

FileLock::~FileLock()
{
    if (m_handle >= 0)
        ::close(static_cast<int>(m_handle));
}

FileLock::FileLock(FileLock&& other) noexcept : m_handle(std::exchange(other.m_handle, -1)) {}

void KillSelf()
{
    ::kill(::getpid(), SIGKILL);
    std::abort();
}

HiddenInput::HiddenInput() : m_terminal(::isatty(STDIN_FILENO) == 1)
{
    termios settings{};
    if (!m_terminal || ::tcgetattr(STDIN_FILENO, &settings) != 0)
        return;
    m_saved = settings.c_lflag;
    // Only echo goes; line editing and Ctrl+C keep working.
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &settings);
}

HiddenInput::~HiddenInput()
{
    termios settings{};
    if (!m_terminal || ::tcgetattr(STDIN_FILENO, &settings) != 0)
        return;
    settings.c_lflag = static_cast<tcflag_t>(m_saved);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &settings);
}

namespace {

sigset_t StopSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

} // namespace

StopRequests::StopRequests()
{
    const sigset_t signals = StopSignals();
    // Threads inherit this mask when they are created, hence the need to run first. A signal
    // arriving before Wait stays pending and is not lost.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

StopRequests::~StopRequests() = default;

void StopRequests::Wait()
{
    const sigset_t signals = StopSignals();
    int received = 0;
    sigwait(&signals, &received);
}

void ClaimListenSocket(NativeSocket socket)
{
    int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
}

void ForgetSocketError()
{
    // A successful call need not reset errno, so an older error could otherwise be taken for the
    // bind's.
    errno = 0;
}

std::string SocketErrorText()
{
    const int error = errno;
    if (error == EADDRINUSE)
        return "another program already listens on that port";
    return error != 0 ? std::system_category().message(error) : std::string();
}

std::vector<std::string> Arguments(int argc, char** argv)
{
    return std::vector<std::string>(argv, argv + argc);
}

} // namespace zorvane::service::sys
