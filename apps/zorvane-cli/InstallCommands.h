#pragma once

namespace zorvane::cli {

class CommandContext;
struct CommandArgs;

// "install [RELEASE_ID] [--components bin,comp,lib,xampp]": the release window's install button
// without the window. Without a release id the first listed release; without components the ones
// whose installed version differs. The modules are brought up to date afterwards: an
// installation whose module updates failed is not complete.
int InstallRelease(CommandContext& context, const CommandArgs& args);

} // namespace zorvane::cli
