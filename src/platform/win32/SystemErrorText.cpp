/*
 * Turns Windows error codes into UTF-8 text fit for use inside a longer message.
 */
#include "platform/SystemErrorText.h"

#include "platform/win32/WideText.h"

#include <windows.h>

namespace zorvane::platform {

// Call it straight after the failing call, since later Windows calls may replace the code.
int LastErrorCode()
{
    return static_cast<int>(GetLastError());
}

std::string SystemErrorText(int code)
{
    wchar_t* buffer = nullptr;
    // Windows allocates the buffer and stores its address through the cast pointer, hence the
    // LocalFree below. Inserts such as %1 stay as they are because no arguments are passed.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0 || buffer == nullptr)
        return "System error " + std::to_string(code);
    std::string text = win32::FromWide(std::wstring_view(buffer, length));
    LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

} // namespace zorvane::platform
