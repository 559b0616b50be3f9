#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace zorvane::platform {

// Whether a failed rename or delete failed because another program holds the file open: on
// Windows a sharing or lock violation; elsewhere a busy file (EBUSY, ETXTBSY). Access denied is
// a matter of rights, not of waiting: it is never counted as in use.
bool IsInUseError(const std::error_code& error);

// Renames a file or folder, replacing a file of the new name, with the system's own error (the
// standard library of some Windows toolchains reports Windows error numbers as errno values).
std::error_code RenameEntry(const std::filesystem::path& from, const std::filesystem::path& to);

struct FileHolder
{
    int Pid = 0;
    std::string Name; // the program's name as the system gives it; may be empty
};

// The programs that hold `file` open, where the system can tell (the Restart Manager on Windows,
// the open files of every process in /proc elsewhere). Empty when none is known.
std::vector<FileHolder> FileHolders(const std::filesystem::path& file);

// The first file below `folder` (or `folder` itself when it is a file) that another program
// holds so that it could not be deleted now; nothing when there is none. Links are not followed.
// Only Windows keeps a file that is open from being deleted: elsewhere this finds nothing.
std::optional<std::filesystem::path> FirstFileInUse(const std::filesystem::path& folder);

} // namespace zorvane::platform
