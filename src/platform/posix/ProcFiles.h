#pragma once

#include <optional>
#include <string>

namespace zorvane::platform::procfs {

// /proc files report a size of 0: read them to the end. Empty when unreadable.
std::string ReadFile(const std::string& path);
// The same, but nothing when the file cannot be read; `error` is then the errno.
std::optional<std::string> TryReadFile(const std::string& path, int& error);

// Target of a symbolic link such as /proc/PID/exe; empty when it cannot be read.
std::string ReadLink(const std::string& path);

// True for the names of the per-process folders in /proc.
bool IsPidName(const char* name);

} // namespace zorvane::platform::procfs
