#pragma once

namespace zorvane::cli {

class CommandContext;
struct CommandArgs;

// "uninstall [--remove-account] [--email EMAIL]": the uninstall window's run with its box ticked.
// The account check uses `email`, else the stored account's, and the password from standard input.
int Uninstall(CommandContext& context, const CommandArgs& args);

} // namespace zorvane::cli
