/*
 * Finds the folder of the running executable, falling back to the current folder when Windows
 * gives no path.
 */
#include "platform/ProgramLocation.h"

#include <windows.h>

#include <vector>

namespace zorvane::platform {

std::filesystem::path ExecutableFolder()
{
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return std::filesystem::current_path();
        // A path that was cut off returns the full buffer size, so only a smaller length is
        // complete; otherwise 260 grows to 520, then 1040.
        if (length < buffer.size())
            return std::filesystem::path(std::wstring(buffer.data(), length)).parent_path();
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace zorvane::platform
