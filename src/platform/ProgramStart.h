#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zorvane::platform {

// Arguments are UTF-8 texts passed to the program one by one; nothing goes through a shell.
// An empty working folder keeps the installer's own.

// Starts a program that outlives the installer and gives true when it was started. The
// installer keeps no handle on it and never waits for it.
bool StartDetached(const std::filesystem::path& exe, const std::vector<std::string>& args,
                   const std::filesystem::path& workingFolder);

// Runs a program, waits for its end and gives its exit code (on POSIX 128 + signal number when
// a signal ended it). Throws SystemError when the program cannot be started.
int RunAndWait(const std::filesystem::path& exe, const std::vector<std::string>& args,
               const std::filesystem::path& workingFolder);

// Starts a program with administrator rights, asking the user for them. Gives true when it
// was started. The system's question belongs to the owner window (a native window handle, 0 for
// none) and the system shows no error box of its own. POSIX has no such prompt to rely on: the
// program starts detached as the same user.
bool RunElevated(const std::filesystem::path& exe, const std::vector<std::string>& args,
                 const std::filesystem::path& workingFolder, std::uintptr_t ownerWindow = 0);

} // namespace zorvane::platform
