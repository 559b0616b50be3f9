/*
 * Finds out what keeps files from being replaced or deleted, and renames entries with an error
 * code that IsInUseError can judge. FirstFileInUse tidies the path and passes it to FirstInUse,
 * which walks the tree depth first and tests each file with IsDeletable. FileHolders asks the
 * Restart Manager which programs hold one file. The answers describe the moment of the call, since
 * another program may open or close a file right after.
 */
#include "platform/FilesInUse.h"

#include "platform/win32/WideText.h"

#include <windows.h>

#include <restartmanager.h>

#include <cerrno>

namespace zorvane::platform {

namespace {

bool IsDeletable(const std::wstring& file)
{
    // Asks for nothing but the right to delete, sharing everything: it fails only where another
    // program opened the file without letting others delete it.
    HANDLE handle =
        CreateFileW(file.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return true;
    }
    const DWORD error = GetLastError();
    // Other errors, such as a missing file or denied access, do not show that another program
    // holds the file, so they do not count as in use.
    return error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION;
}

std::optional<std::wstring> FirstInUse(const std::wstring& path, DWORD attributes)
{
    // A link is tested as an entry of its own and not searched, which keeps the walk inside the
    // tree and out of link cycles.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return IsDeletable(path) ? std::nullopt : std::optional<std::wstring>(path);
    WIN32_FIND_DATAW found{};
    const std::wstring pattern = path + L"\\*";
    HANDLE search =
        FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    // A folder that cannot be searched gives the same answer as one with nothing in use.
    if (search == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::optional<std::wstring> inUse;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        // The first hit ends the loop before FindNextFileW is called again, and each outer level
        // stops in the same way.
        inUse = FirstInUse(path + L"\\" + name, found.dwFileAttributes);
    } while (!inUse && FindNextFileW(search, &found));
    FindClose(search);
    return inUse;
}

} // namespace

bool IsInUseError(const std::error_code& error)
{
    // The same number means different things in the two categories: system codes are Windows
    // errors, as RenameEntry returns them, while generic ones are errno values.
    if (error.category() == std::system_category())
        return error.value() == ERROR_SHARING_VIOLATION || error.value() == ERROR_LOCK_VIOLATION;
    return error.category() == std::generic_category() && error.value() == EBUSY;
}

std::error_code RenameEntry(const std::filesystem::path& from, const std::filesystem::path& to)
{
    // Without MOVEFILE_COPY_ALLOWED a file is not moved to another volume by copying; the call
    // fails instead.
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE)
        return {};
    return {static_cast<int>(GetLastError()), std::system_category()};
}

std::vector<FileHolder> FileHolders(const std::filesystem::path& file)
{
    std::vector<FileHolder> holders;
    DWORD session = 0;
    WCHAR key[CCH_RM_SESSION_KEY + 1]{};
    if (RmStartSession(&session, 0, key) != ERROR_SUCCESS)
        return holders;
    const std::wstring name = file.wstring();
    LPCWSTR names[] = {name.c_str()};
    UINT needed = 0;
    UINT count = 0;
    DWORD reasons = 0;
    if (RmRegisterResources(session, 1, names, 0, nullptr, 0, nullptr) == ERROR_SUCCESS) {
        // The list can grow between the two calls: ask again while it does.
        std::vector<RM_PROCESS_INFO> found;
        // With a count of zero this call only asks for the size. If it reports 2 needed, the loop
        // makes room for 2 and asks again; if 3 are needed by then, the next round makes room for
        // 3. After three rounds that still fall short, the holder list stays empty.
        DWORD status = RmGetList(session, &needed, &count, nullptr, &reasons);
        for (int round = 0; round < 3 && status == ERROR_MORE_DATA; ++round) {
            found.resize(needed);
            count = needed;
            status = RmGetList(session, &needed, &count, found.data(), &reasons);
        }
        if (status == ERROR_SUCCESS) {
            for (UINT i = 0; i < count && i < found.size(); ++i)
                holders.push_back(
                    {static_cast<int>(found[i].Process.dwProcessId), win32::FromWide(found[i].strAppName)});
        }
    }
    // Each started session must be ended, so the failures above fall through to this line instead
    // of returning early.
    RmEndSession(session);
    return holders;
}

std::optional<std::filesystem::path> FirstFileInUse(const std::filesystem::path& folder)
{
    std::wstring path = folder.wstring();
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/'))
        path.pop_back();
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return std::nullopt;
    const auto inUse = FirstInUse(path, attributes);
    if (!inUse)
        return std::nullopt;
    return std::filesystem::path(*inUse);
}

} // namespace zorvane::platform
