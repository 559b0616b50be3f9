#include "platform/InstallationLock.h"

#include "platform/SystemErrorText.h"

#include <windows.h>

#include <sddl.h>

#include <utility>

namespace zorvane::platform {

namespace fs = std::filesystem;

namespace {

// The lock covers one byte far past the end of the file, so the process id written at its start
// stays readable to the process that is refused.
constexpr DWORD kLockOffsetHigh = 1;

// A new lock file grants its owner alone any access, nothing inherited from the folder: any user
// who could open it, even to read, could lock its byte and hold every install off. A file that an
// earlier version made keeps its access list.
HANDLE OpenLockFile(const fs::path& programFolder, DWORD access, DWORD disposition)
{
    const fs::path file = programFolder / InstallationLock::kFileName;
    PSECURITY_DESCRIPTOR ownerOnly = nullptr;
    // Protected (P): the folder's entries are not inherited; OW: the owner's rights.
    const BOOL described = ConvertStringSecurityDescriptorToSecurityDescriptorW(
        L"D:P(A;;FA;;;OW)", SDDL_REVISION_1, &ownerOnly, nullptr);
    // Not inheritable: a started program does not keep the lock.
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), described ? ownerOnly : nullptr, FALSE};
    HANDLE handle =
        CreateFileW(file.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &attributes,
                    disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    const DWORD error = GetLastError();
    if (described)
        LocalFree(ownerOnly);
    SetLastError(error);
    return handle;
}

std::string Failure(const fs::path& programFolder, const char* what, DWORD code)
{
    return std::string("Cannot ") + what + " \"" + (programFolder / InstallationLock::kFileName).string() +
           "\": " + SystemErrorText(static_cast<int>(code));
}

void WriteHolder(HANDLE file)
{
    const std::string pid = std::to_string(GetCurrentProcessId()) + "\r\n";
    LARGE_INTEGER start{};
    if (SetFilePointerEx(file, start, nullptr, FILE_BEGIN) && SetEndOfFile(file)) {
        DWORD written = 0;
        WriteFile(file, pid.data(), static_cast<DWORD>(pid.size()), &written, nullptr);
    }
}

} // namespace

InstallationLock::Attempt InstallationLock::Take(const fs::path& programFolder, bool wait)
{
    Attempt attempt;
    HANDLE file = OpenLockFile(programFolder, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
    if (file == INVALID_HANDLE_VALUE) {
        attempt.Error = Failure(programFolder, "open", GetLastError());
        return attempt;
    }
    OVERLAPPED where{};
    where.OffsetHigh = kLockOffsetHigh;
    const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    if (!LockFileEx(file, flags, 0, 1, 0, &where)) {
        const DWORD code = GetLastError();
        CloseHandle(file);
        if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) {
            attempt.Result = State::Busy;
            attempt.HolderPid = Holder(programFolder);
        } else {
            attempt.Error = Failure(programFolder, "lock", code);
        }
        return attempt;
    }
    WriteHolder(file);
    attempt.Result = State::Held;
    attempt.Lock.emplace(InstallationLock(reinterpret_cast<std::intptr_t>(file)));
    return attempt;
}

std::int64_t InstallationLock::Holder(const fs::path& programFolder)
{
    HANDLE file = OpenLockFile(programFolder, GENERIC_READ, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    char text[32] = {};
    DWORD got = 0;
    const BOOL read = ReadFile(file, text, sizeof text - 1, &got, nullptr);
    CloseHandle(file);
    return read ? PidFrom(std::string_view(text, got)) : 0;
}

void InstallationLock::Release() noexcept
{
    // Closing the handle drops the lock; the file stays for the next holder.
    if (m_handle != -1)
        CloseHandle(reinterpret_cast<HANDLE>(m_handle));
    m_handle = -1;
}

} // namespace zorvane::platform
