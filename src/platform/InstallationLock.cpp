/*
 * Moves the lock's handle between objects, leaving -1 in the source, and reads a process id from
 * text.
 */
#include "platform/InstallationLock.h"

#include <utility>

namespace zorvane::platform {

InstallationLock::InstallationLock(InstallationLock&& other) noexcept
    : m_handle(std::exchange(other.m_handle, -1))
{}

InstallationLock& InstallationLock::operator=(InstallationLock&& other) noexcept
{
    if (this != &other) {
        Release();
        m_handle = std::exchange(other.m_handle, -1);
    }
    return *this;
}

InstallationLock::~InstallationLock()
{
    Release();
}

std::int64_t InstallationLock::PidFrom(std::string_view text)
{
    std::int64_t pid = 0;
    for (const char c : text) {
        // Stopping at 2^40 keeps the multiplication below from overflowing. "123\n" gives 123, and
        // text without a leading digit 0.
        if (c < '0' || c > '9' || pid >= (std::int64_t{1} << 40))
            break;
        pid = pid * 10 + (c - '0');
    }
    return pid;
}

} // namespace zorvane::platform
