/*
 * Flushes an existing file's data to disk and reports whether that worked.
 */
#include "platform/SyncToDisk.h"

#include <cstdio>
#include <io.h>

namespace zorvane::platform {

bool SyncToDisk(const std::filesystem::path& file)
{
    // The flush needs write access; "r+b" gives it without creating or truncating the file.
    std::FILE* handle = _wfopen(file.c_str(), L"r+b");
    if (handle == nullptr)
        return false;
    const bool synced = _commit(_fileno(handle)) == 0;
    std::fclose(handle);
    return synced;
}

} // namespace zorvane::platform
