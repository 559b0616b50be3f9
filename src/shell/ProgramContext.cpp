/*
 * Collects the caller's start values (program folder, arguments, Shift state) and three
 * environment settings into one ProgramContext, so code holding the context need not read those
 * variables itself.
 */
#include "shell/ProgramContext.h"

#include <cstdlib>

namespace zorvane {

namespace {

std::string FromEnvOr(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    // A variable set to an empty text counts as unset: an empty ZORVANE_MIRROR_BASE still gives
    // the built-in mirror base.
    if (value != nullptr && *value != '\0')
        return value;
    return fallback;
}

} // namespace

ProgramContext ProgramContext::FromEnvironment(const std::filesystem::path& programFolder,
                                               std::vector<std::string> arguments, bool shiftHeld)
{
    ProgramContext context;
    context.ProgramFolder = programFolder;
    context.Arguments = std::move(arguments);
    context.ShiftHeld = shiftHeld;
    context.PrimaryBase = FromEnvOr("ZORVANE_PRIMARY_BASE", ZORVANE_DEFAULT_PRIMARY_BASE);
    context.MirrorBase = FromEnvOr("ZORVANE_MIRROR_BASE", ZORVANE_DEFAULT_MIRROR_BASE);
    context.CaBundle = FromEnvOr("ZORVANE_CA_BUNDLE", "");
    return context;
}

} // namespace zorvane
