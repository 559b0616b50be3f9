#pragma once

namespace zorvane::cli {

class CommandContext;
struct CommandArgs;

// "modules [--date D]": the grid's rows with their marks, tab-separated, after a title line; the
// key is never printed.
int ListModules(CommandContext& context, const CommandArgs& args);
// "update-modules [--date D]": installs the marked rows; done only when every one was installed.
int UpdateModules(CommandContext& context, const CommandArgs& args);
// Whether the module catalogue offers a module that is not installed here.
bool NewModulesFound(CommandContext& context);

} // namespace zorvane::cli
