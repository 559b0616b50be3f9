/*
 * Deletes folder trees without following links, lists and identifies entries, and rewrites long
 * paths. Deletion runs from DeleteTree into DeleteFolder, which collects a folder's entries and
 * hands each to DeleteEntry, which calls DeleteFolder again for a real subfolder. The attributes
 * found by the search travel with each path, so links are recognised without another query. The
 * first entry that cannot be deleted ends the work, and what was deleted before it stays gone.
 */
#include "platform/FileTree.h"

#include <windows.h>

#include <string>
#include <vector>

namespace zorvane::platform {

namespace {

bool IsLink(DWORD attributes)
{
    // Any reparse point counts as a link, whatever its tag, so deletion never descends into one.
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

void MakeWritable(const std::wstring& path, DWORD attributes)
{
    // DeleteFileW and RemoveDirectoryW refuse read-only entries. The result is not checked here
    // because the deletion that follows fails if the flag is still set.
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
        SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
}

bool DeleteFolder(const std::wstring& folder, bool contentsOnly);

// Junctions and symbolic links to folders are folders with a reparse point: RemoveDirectoryW
// removes the link itself and leaves its target alone.
bool DeleteEntry(const std::wstring& path, DWORD attributes)
{
    MakeWritable(path, attributes);
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return DeleteFileW(path.c_str()) != FALSE;
    if (IsLink(attributes))
        return RemoveDirectoryW(path.c_str()) != FALSE;
    return DeleteFolder(path, false);
}

bool DeleteFolder(const std::wstring& folder, bool contentsOnly)
{
    // Collect the entries first: deleting while the search is open may skip some.
    std::vector<std::pair<std::wstring, DWORD>> entries;
    WIN32_FIND_DATAW found{};
    const std::wstring pattern = folder + L"\\*";
    HANDLE search =
        FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (!name.empty() && name != L"." && name != L"..")
                entries.emplace_back(folder + L"\\" + name, found.dwFileAttributes);
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    for (const auto& [path, attributes] : entries) {
        if (!DeleteEntry(path, attributes))
            return false;
    }
    if (contentsOnly)
        return true;
    // The folder's own attributes are not passed in, so they are asked for here; a read-only flag
    // would make the removal below fail.
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
        MakeWritable(folder, attributes);
    return RemoveDirectoryW(folder.c_str()) != FALSE;
}

} // namespace

bool DeleteTree(const std::filesystem::path& folder, bool contentsOnly)
{
    std::wstring path = folder.wstring();
    // Keeps at least three characters so that a drive root stays whole: "C:\" is left alone, since
    // "C:" would mean the current folder of that drive, while "C:\data\" becomes "C:\data".
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/'))
        path.pop_back();
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return false;
    // Emptying a link would delete the files of its target, so contentsOnly is refused for one;
    // otherwise the link alone is removed.
    if (IsLink(attributes))
        return !contentsOnly && RemoveDirectoryW(path.c_str()) != FALSE;
    return DeleteFolder(path, contentsOnly);
}

bool IsLink(const std::filesystem::path& entry)
{
    std::wstring path = entry.wstring();
    // "link\" would name the link's target.
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/'))
        path.pop_back();
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && IsLink(attributes);
}

std::optional<std::string> EntryIdentity(const std::filesystem::path& entry)
{
    // Backup semantics open folders too; no access rights are needed to read the identity.
    HANDLE handle =
        CreateFileW(entry.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const BOOL known = GetFileInformationByHandle(handle, &info);
    CloseHandle(handle);
    if (!known)
        return std::nullopt;
    // Joins the two 32-bit halves of the file index: high 1 and low 5 give 4294967301, and with
    // volume serial 7 the result is "7:4294967301". An index is unique only within its volume,
    // hence the serial in front. Because the handle was opened on the reparse point, a link yields
    // its own identity, not its target's.
    const unsigned long long index =
        (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(index);
}

std::filesystem::path LongPathForm(const std::filesystem::path& folder)
{
    // The installation's own paths add up to about 150 characters below the program folder.
    constexpr std::size_t kOrdinaryFolderLength = 100;
    std::wstring path = folder.wstring();
    // Already long ("\\?\") or a device ("\\.\"), with either separator: not a folder to rewrite.
    const bool prefixed = path.size() >= 4 && (path[0] == L'\\' || path[0] == L'/') &&
                          (path[1] == L'\\' || path[1] == L'/') && (path[2] == L'?' || path[2] == L'.') &&
                          (path[3] == L'\\' || path[3] == L'/');
    // A folder of 99 characters plus about 150 below it stays under the usual Windows limit of
    // 260, so it needs no prefix.
    if (prefixed || path.size() < kOrdinaryFolderLength)
        return folder;
    std::error_code ec;
    // Windows does not normalise a path that begins with "\\?\", so relative parts, "." and ".."
    // and forward slashes must be resolved before the prefix goes on.
    path = std::filesystem::absolute(folder, ec).lexically_normal().wstring();
    if (ec)
        return folder;
    for (auto& c : path) {
        if (c == L'/')
            c = L'\\';
    }
    while (path.size() > 3 && path.back() == L'\\')
        path.pop_back();
    // A network path loses its two leading separators: "\\server\share\app" becomes
    // "\\?\UNC\server\share\app". A drive path is prefixed whole.
    if (path.rfind(L"\\\\", 0) == 0)
        return std::filesystem::path(L"\\\\?\\UNC\\" + path.substr(2));
    return std::filesystem::path(L"\\\\?\\" + path);
}

std::vector<FolderEntry> FolderEntries(const std::filesystem::path& folder, std::error_code& error)
{
    error.clear();
    std::vector<FolderEntry> entries;
    std::wstring path = folder.wstring();
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/'))
        path.pop_back();
    WIN32_FIND_DATAW found{};
    const std::wstring pattern = path + L"\\*";
    HANDLE search =
        FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        error = std::error_code(static_cast<int>(GetLastError()), std::system_category());
        return entries;
    }
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        // A link to a folder is reported as a link and not as a folder, so a caller that descends
        // into folders alone stays out of the target.
        const bool link = IsLink(found.dwFileAttributes);
        entries.push_back(
            {folder / name, !link && (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0, link});
    } while (FindNextFileW(search, &found));
    // Read before FindClose, which may overwrite it. When the listing breaks off early, the
    // entries found so far are returned together with the error.
    const DWORD last = GetLastError();
    FindClose(search);
    if (last != ERROR_NO_MORE_FILES)
        error = std::error_code(static_cast<int>(last), std::system_category());
    return entries;
}

} // namespace zorvane::platform
