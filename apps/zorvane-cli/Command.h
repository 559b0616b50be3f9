#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace zorvane::cli {

class CommandContext;

// The values of the command's own arguments and options; each command reads those it declares.
struct CommandArgs
{
    std::string Email;
    std::string Code;
    std::string Date;
    std::string ReleaseId;
    std::string Components;
    bool RemoveAccount = false;
};

// One command of the command line: every command has this shape, and Commands() lists them all
// in the order the help shows them.
struct Command
{
    const char* Name;
    const char* Description;
    // Commands that log on or install may make a missing program folder; the others read an
    // installation and must not leave an empty one behind.
    bool MakesProgramFolder;
    // Declares the command's arguments and options into `args`; may be null.
    void (*AddOptions)(CLI::App& command, CommandArgs& args);
    // The exit status (ExitStatus.h).
    int (*Run)(CommandContext& context, const CommandArgs& args);
};

const std::vector<Command>& Commands();

} // namespace zorvane::cli
