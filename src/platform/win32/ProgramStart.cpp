#include "platform/ProgramStart.h"

#include "common/Errors.h"
#include "common/Paths.h"
#include "platform/SystemErrorText.h"
#include "platform/win32/WideText.h"

#include <windows.h>

#include <shellapi.h>

namespace zorvane::platform {

namespace {

// An argument with a blank is put in double quotes, unless it already holds one.
std::wstring QuoteArgument(const std::wstring& argument)
{
    if (argument.empty())
        return L"\"\"";
    if (argument.find_first_of(L" \t") != std::wstring::npos && argument.find(L'"') == std::wstring::npos)
        return L"\"" + argument + L"\"";
    return argument;
}

std::wstring Parameters(const std::vector<std::string>& args)
{
    std::wstring parameters;
    for (const auto& arg : args) {
        if (!parameters.empty())
            parameters += L' ';
        parameters += QuoteArgument(win32::ToWide(arg));
    }
    return parameters;
}

// The program's full path followed by its arguments, as CreateProcessW expects it.
std::wstring CommandLine(const std::filesystem::path& exe, const std::vector<std::string>& args)
{
    std::wstring commandLine = QuoteArgument(exe.wstring());
    const std::wstring parameters = Parameters(args);
    if (!parameters.empty())
        commandLine += L' ' + parameters;
    return commandLine;
}

bool Start(const std::filesystem::path& exe, const std::vector<std::string>& args,
           const std::filesystem::path& workingFolder, DWORD flags, PROCESS_INFORMATION& started)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // A working folder cannot be longer than MAX_PATH, in any form.
    const std::wstring program = paths::OrdinaryForm(exe).wstring();
    const std::wstring folder = paths::OrdinaryForm(workingFolder).wstring();
    if (folder.size() >= MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    std::wstring commandLine = CommandLine(program, args); // CreateProcessW may write into it
    return CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                          flags | CREATE_UNICODE_ENVIRONMENT, nullptr,
                          folder.empty() ? nullptr : folder.c_str(), &startup, &started) != FALSE;
}

} // namespace

bool StartDetached(const std::filesystem::path& exe, const std::vector<std::string>& args,
                   const std::filesystem::path& workingFolder)
{
    // Not the installer's console nor its Ctrl+C: the program lives on after the installer. A
    // console program (the application server) gets a console of its own, hidden.
    PROCESS_INFORMATION started{};
    if (!Start(exe, args, workingFolder, CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP, started))
        return false;
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return true;
}

int RunAndWait(const std::filesystem::path& exe, const std::vector<std::string>& args,
               const std::filesystem::path& workingFolder)
{
    PROCESS_INFORMATION started{};
    if (!Start(exe, args, workingFolder, 0, started))
        throw SystemError("Failed to execute " + win32::FromWide(exe.wstring()),
                          SystemErrorText(LastErrorCode()));
    CloseHandle(started.hThread);
    WaitForSingleObject(started.hProcess, INFINITE);
    DWORD exitCode = 0;
    const bool known = GetExitCodeProcess(started.hProcess, &exitCode) != FALSE;
    CloseHandle(started.hProcess);
    return known ? static_cast<int>(exitCode) : -1;
}

bool RunElevated(const std::filesystem::path& exe, const std::vector<std::string>& args,
                 const std::filesystem::path& workingFolder, std::uintptr_t ownerWindow)
{
    const std::wstring file = paths::OrdinaryForm(exe).wstring();
    const std::wstring parameters = Parameters(args);
    const std::wstring folder = paths::OrdinaryForm(workingFolder).wstring();
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // A refused elevation is the installer's to report, not the shell's.
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.hwnd = reinterpret_cast<HWND>(ownerWindow);
    info.lpVerb = L"runas";
    info.lpFile = file.c_str();
    info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
    info.lpDirectory = folder.empty() ? nullptr : folder.c_str();
    info.nShow = SW_SHOWNORMAL;
    return ShellExecuteExW(&info) != FALSE;
}

} // namespace zorvane::platform
