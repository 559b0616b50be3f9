#pragma once

#include <string>
#include <vector>

namespace zorvane {

// The four switches. Each argument must equal a switch as a whole (ASCII case ignored);
// anything else is ignored without a message.
struct CommandLineSwitches
{
    bool Wait = false;
    bool Beta = false;
    bool ShowLog = false;
    bool Mirror = false;

    static CommandLineSwitches Parse(const std::vector<std::string>& arguments);
};

} // namespace zorvane
