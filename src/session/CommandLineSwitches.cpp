/*
 * Turns the program's arguments into four independent flags: each starts off and is turned on by
 * its matching argument, so the order of the arguments and repeated switches make no difference.
 */
#include "session/CommandLineSwitches.h"

#include "common/Text.h"

namespace zorvane {

CommandLineSwitches CommandLineSwitches::Parse(const std::vector<std::string>& arguments)
{
    CommandLineSwitches switches;
    for (const auto& argument : arguments) {
        if (text::EqualsIgnoreAsciiCase(argument, "/wait"))
            switches.Wait = true;
        else if (text::EqualsIgnoreAsciiCase(argument, "/beta"))
            switches.Beta = true;
        else if (text::EqualsIgnoreAsciiCase(argument, "/showlog"))
            switches.ShowLog = true;
        else if (text::EqualsIgnoreAsciiCase(argument, "/mirror"))
            switches.Mirror = true;
    }
    return switches;
}

} // namespace zorvane
