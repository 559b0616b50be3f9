/*
 * Gives the rest of the program its arguments and environment values as UTF-8, read through the
 * wide Windows calls, and sets the console to the same encoding.
 */
#include "platform/SystemText.h"

#include "platform/win32/WideText.h"

#include <windows.h>

#include <shellapi.h>

namespace zorvane::platform {

std::vector<std::string> CommandLineArguments(int argc, char** argv)
{
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    // argv serves only as the fallback when Windows cannot split the command line.
    if (wide == nullptr)
        return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        arguments.push_back(win32::FromWide(wide[i]));
    // The pointer array and its strings are one allocation, so a single call frees both.
    LocalFree(wide);
    return arguments;
}

std::optional<std::string> EnvironmentValue(const char* name)
{
    const std::wstring wideName = win32::ToWide(name);
    // Cleared first so that an old "not found" code cannot make a variable that is set but empty
    // look absent.
    SetLastError(ERROR_SUCCESS);
    const DWORD needed = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (needed == 0)
        return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt
                                                        : std::optional<std::string>(std::string());
    std::wstring value(needed, L'\0');
    // The first call counts the terminating null, this one does not: "abc" gives needed 4, then
    // length 3.
    const DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(), needed);
    if (length == 0 || length >= needed)
        return std::string();
    value.resize(length);
    return win32::FromWide(value);
}

void UseUtf8Console()
{
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCP(CP_UTF8);
}

} // namespace zorvane::platform
