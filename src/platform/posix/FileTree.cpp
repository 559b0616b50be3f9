/*
 * Deletes folder trees, detects links, identifies entries and lists folders. DeleteTree checks the
 * top folder and opens it; from there DeleteContents and DeleteEntry call each other, going down
 * by folder descriptor and removing each folder once it is empty. The first entry that cannot be
 * removed ends the whole deletion with false, and what was removed by then stays removed.
 */
#include "platform/FileTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace zorvane::platform {

namespace {

// Entries are opened relative to their folder's descriptor and never through a link
// (O_NOFOLLOW, AT_SYMLINK_NOFOLLOW): a link swapped in while we work cannot lead us out.

bool DeleteContents(int folderFd);

bool DeleteEntry(int folderFd, const char* name)
{
    struct stat info;
    if (::fstatat(folderFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (!S_ISDIR(info.st_mode))
        return ::unlinkat(folderFd, name, 0) == 0; // files, and links as links

    // A read-only folder's entries cannot be removed: make it writable first.
    if ((info.st_mode & S_IRWXU) != S_IRWXU)
        ::fchmodat(folderFd, name, (info.st_mode & 07777) | S_IRWXU, 0);
    const int childFd = ::openat(folderFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (childFd < 0)
        return false;
    const bool emptied = DeleteContents(childFd);
    ::close(childFd);
    // A folder can only be removed when empty, so a failure below leaves it and the folders above
    // it standing.
    return emptied && ::unlinkat(folderFd, name, AT_REMOVEDIR) == 0;
}

bool DeleteContents(int folderFd)
{
    // Collect the names first: removing entries while reading the folder may skip some.
    const int listFd = ::dup(folderFd);
    if (listFd < 0)
        return false;
    // On success the DIR owns listFd and closedir closes it; the duplicate keeps folderFd open for
    // the deletions below.
    DIR* folder = ::fdopendir(listFd);
    if (folder == nullptr) {
        ::close(listFd);
        return false;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(folder)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0 &&
            entry->d_name[0] != '\0')
            names.emplace_back(entry->d_name);
    }
    ::closedir(folder);

    for (const auto& name : names) {
        if (!DeleteEntry(folderFd, name.c_str()))
            return false;
    }
    return true;
}

} // namespace

bool DeleteTree(const std::filesystem::path& given, bool contentsOnly)
{
    // "link/" would name the link's target: look at the link itself.
    std::string folder = given.string();
    // "link//" becomes "link", while "/" alone stays as it is.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    struct stat info;
    if (::lstat(folder.c_str(), &info) != 0)
        return false;
    // A link goes without its target being touched. With contentsOnly it is refused, since
    // emptying it would mean following it.
    if (S_ISLNK(info.st_mode))
        return !contentsOnly && ::unlink(folder.c_str()) == 0;
    if (!S_ISDIR(info.st_mode))
        return false;

    if ((info.st_mode & S_IRWXU) != S_IRWXU)
        ::chmod(folder.c_str(), (info.st_mode & 07777) | S_IRWXU);
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd < 0)
        return false;
    const bool emptied = DeleteContents(folderFd);
    ::close(folderFd);
    if (!emptied)
        return false;
    return contentsOnly || ::rmdir(folder.c_str()) == 0;
}

bool IsLink(const std::filesystem::path& entry)
{
    struct stat info;
    return ::lstat(entry.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

std::optional<std::string> EntryIdentity(const std::filesystem::path& entry)
{
    struct stat info;
    if (::lstat(entry.c_str(), &info) != 0)
        return std::nullopt;
    // Device and inode joined, such as "2049:131". Two hard links to one file give the same text,
    // and a link gives its own identity, not its target's.
    return std::to_string(static_cast<unsigned long long>(info.st_dev)) + ":" +
           std::to_string(static_cast<unsigned long long>(info.st_ino));
}

std::filesystem::path LongPathForm(const std::filesystem::path& folder)
{
    return folder;
}

std::vector<FolderEntry> FolderEntries(const std::filesystem::path& folder, std::error_code& error)
{
    std::vector<FolderEntry> entries;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        std::error_code typeError;
        // is_directory follows links, so a link to a folder is ruled out first. A failed type
        // check does not end the listing, unlike an error of the iterator itself.
        const bool link = it->is_symlink(typeError);
        entries.push_back({it->path(), !link && it->is_directory(typeError), link});
    }
    return entries;
}

} // namespace zorvane::platform
