#pragma once

namespace zorvane::cli {

class CommandContext;
struct CommandArgs;

// "check": the start-up check without windows. The logon window is not opened: without an
// account the check ends with status 1. Where the window would open the release or module window
// or start the IDE, "install", "update-modules" or "run" runs.
int RunCheck(CommandContext& context, const CommandArgs& args);

} // namespace zorvane::cli
