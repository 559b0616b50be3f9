#pragma once

namespace zorvane::cli {

class CommandContext;
struct CommandArgs;

// "ports": each configured port and who listens on it.
int ShowPorts(CommandContext& context, const CommandArgs& args);
// "run": the launch of the IDE, questions answered by the command line.
int RunLaunch(CommandContext& context, const CommandArgs& args);

} // namespace zorvane::cli
