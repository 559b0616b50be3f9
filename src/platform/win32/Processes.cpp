/*
 * Lists the running processes, reads the executable path of one and ends one by its ID. The
 * functions share no state: each opens its own handle and leaves it to a HandleGuard, which closes
 * it on every return and on a throw. An ID from an earlier snapshot may belong to an ended process
 * by the time it is used.
 */
#include "platform/Processes.h"

#include "common/Errors.h"
#include "platform/SystemErrorText.h"
#include "platform/win32/WideText.h"

#include <windows.h>

#include <tlhelp32.h>

namespace zorvane::platform {

namespace {

class HandleGuard
{
public:
    explicit HandleGuard(HANDLE handle) : m_handle(handle) {}
    ~HandleGuard()
    {
        if (m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE)
            CloseHandle(m_handle);
    }
    // A copy would close the same handle twice.
    HandleGuard(const HandleGuard&) = delete;
    HandleGuard& operator=(const HandleGuard&) = delete;

    HANDLE Get() const { return m_handle; }
    // Both values mean failure: OpenProcess returns null, CreateToolhelp32Snapshot returns
    // INVALID_HANDLE_VALUE.
    bool Valid() const { return m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE; }

private:
    HANDLE m_handle;
};

} // namespace

std::vector<ProcessSnapshotEntry> TakeProcessSnapshot()
{
    std::vector<ProcessSnapshotEntry> snapshot;
    HandleGuard processes(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!processes.Valid())
        return snapshot;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the size is set beforehand.
    entry.dwSize = sizeof entry;
    if (!Process32FirstW(processes.Get(), &entry))
        return snapshot;
    do {
        snapshot.push_back({static_cast<int>(entry.th32ProcessID), win32::FromWide(entry.szExeFile)});
    } while (Process32NextW(processes.Get(), &entry));
    return snapshot;
}

std::string ReadExecutablePath(int pid)
{
    // A module snapshot of process 0 would describe the installer itself.
    if (pid <= 0)
        return {};
    // TH32CS_SNAPMODULE32 adds the 32-bit modules when a 64-bit process asks.
    HandleGuard modules(
        CreateToolhelp32Snapshot(TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32, static_cast<DWORD>(pid)));
    if (!modules.Valid())
        return {}; // no right to look into it, or it has ended
    MODULEENTRY32W module{};
    module.dwSize = sizeof module;
    // The first module of a process is its executable, so no further ones are read.
    if (!Module32FirstW(modules.Get(), &module))
        throw SystemError("", SystemErrorText(LastErrorCode()));
    return win32::FromWide(module.szExePath);
}

bool EndProcess(int pid)
{
    // Refuses the current process, which would otherwise end itself here.
    if (pid <= 0 || static_cast<DWORD>(pid) == GetCurrentProcessId())
        return false;
    // SYNCHRONIZE is needed only for the wait below. Where it is denied, the right to terminate is
    // enough: the wait then fails at once and the function still returns true.
    HANDLE opened = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (opened == nullptr)
        opened = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
    HandleGuard process(opened);
    if (!process.Valid())
        return false;
    if (!TerminateProcess(process.Get(), 0))
        return false;
    // Termination completes asynchronously; its ports are free once the process is gone.
    WaitForSingleObject(process.Get(), 5000);
    return true;
}

} // namespace zorvane::platform
