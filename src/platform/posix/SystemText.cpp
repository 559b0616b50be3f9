/*
 * Passes command-line arguments and environment values on as they come, without conversion; a
 * variable that is set but empty yields an empty string, not nullopt.
 */
#include "platform/SystemText.h"

#include <cstdlib>

namespace zorvane::platform {

std::vector<std::string> CommandLineArguments(int argc, char** argv)
{
    return std::vector<std::string>(argv, argv + argc);
}

std::optional<std::string> EnvironmentValue(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

void UseUtf8Console() {}

} // namespace zorvane::platform
