/*
 * Reads files and links whose size is not known beforehand, by reading to the end or growing the
 * buffer, and checks names for digits. TryReadFile reports the errno; ReadFile turns a failure
 * into an empty text.
 */
#include "platform/posix/ProcFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace zorvane::platform::procfs {

std::optional<std::string> TryReadFile(const std::string& path, int& error)
{
    error = 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return std::nullopt;
    }
    std::string content;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            error = errno;
        if (n <= 0)
            break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // A read that fails midway gives nothing, so a partial text is not taken for the whole.
    if (error != 0)
        return std::nullopt;
    return content;
}

std::string ReadFile(const std::string& path)
{
    int error = 0;
    return TryReadFile(path, error).value_or(std::string());
}

std::string ReadLink(const std::string& path)
{
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (n < 0)
            return {};
        // readlink cuts a long target without an error, so a completely filled buffer may hold a
        // cut one: 256 bytes read means a retry with 512.
        if (static_cast<std::size_t>(n) < buffer.size())
            return std::string(buffer.data(), static_cast<std::size_t>(n));
        buffer.resize(buffer.size() * 2);
    }
}

bool IsPidName(const char* name)
{
    if (*name == '\0')
        return false;
    for (; *name != '\0'; ++name) {
        if (*name < '0' || *name > '9')
            return false;
    }
    return true;
}

} // namespace zorvane::platform::procfs
