#pragma once

#include <string>

namespace zorvane::platform {

// The code of the last failed system call (errno, or GetLastError on Windows).
int LastErrorCode();

// The system's own description of an error code, without a trailing line break.
std::string SystemErrorText(int code);

} // namespace zorvane::platform
