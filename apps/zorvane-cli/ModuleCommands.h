#pragma once

#include "DryRun.h"

#include "modules/ModuleCatalogue.h"

#include <string>
#include <vector>

namespace zorvane::cli {

class CommandContext;
struct CommandArgs;

// "modules [--date D]": the grid's rows with their marks, tab-separated, after a title line; the
// key is never printed.
int ListModules(CommandContext& context, const CommandArgs& args);
// "update-modules [--date D]": installs the marked rows; done only when every one was installed.
int UpdateModules(CommandContext& context, const CommandArgs& args);
// What "update-modules" would fetch, from a load that leaves the PHP folder where it is: the
// marked rows it would install and the rows it would refuse (not signed by a trusted key).
struct ModulePlan
{
    ModuleCatalogue::Loaded Load;
    std::vector<PlannedPackage> Packages;
    std::vector<std::string> Refused;
};
ModulePlan PlanModules(CommandContext& context, const std::string& date);

// What a load of the module catalogue that listed nothing says, and the status it gives:
// "No account is logged on", "No modules offered" or the unreachable service.
int ReportModuleLoad(CommandContext& context, const ModuleCatalogue::Loaded& loaded);

} // namespace zorvane::cli
