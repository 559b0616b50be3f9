#pragma once

#include "modules/ModuleCatalogue.h"

namespace zorvane::cli {

class CommandContext;
struct CommandArgs;

// "modules [--date D]": the grid's rows with their marks, tab-separated, after a title line; the
// key is never printed.
int ListModules(CommandContext& context, const CommandArgs& args);
// "update-modules [--date D]": installs the marked rows; done only when every one was installed.
int UpdateModules(CommandContext& context, const CommandArgs& args);
// What a load of the module catalogue that listed nothing says, and the status it gives:
// "No account is logged on", "No modules offered" or the unreachable service.
int ReportModuleLoad(CommandContext& context, const ModuleCatalogue::Loaded& loaded);

} // namespace zorvane::cli
