// libFuzzer target: the command line switches ("/wait", "/beta", "/showlog", "/mirror").

#include "fuzz/FuzzInput.h"

#include "common/Text.h"
#include "session/CommandLineSwitches.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace zorvane;
    const auto arguments = fuzz::Fields(fuzz::Text(data, size), '\0');
    const auto switches = CommandLineSwitches::Parse(arguments);
    // A switch is only ever set by an argument that is exactly that switch.
    bool beta = false;
    for (const auto& argument : arguments)
        beta = beta || text::EqualsIgnoreAsciiCase(argument, "/beta");
    if (switches.Beta != beta)
        __builtin_trap();
    return 0;
}
