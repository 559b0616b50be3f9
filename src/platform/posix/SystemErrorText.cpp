/*
 * Reads errno and turns such codes into text with strerror.
 */
#include "platform/SystemErrorText.h"

#include <cerrno>
#include <cstring>

namespace zorvane::platform {

int LastErrorCode()
{
    return errno;
}

std::string SystemErrorText(int code)
{
    return std::strerror(code);
}

} // namespace zorvane::platform
