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
    bool ComponentsGiven = false;
    bool RemoveAccount = false;
    bool DryRun = false; // install, update-modules: say what would change, change nothing
    bool Json = false;   // the global --json
};

// How a command uses the program folder.
enum class FolderUse
{
    Reads,            // must exist; no lock, so it runs beside an installer
    Writes,           // must exist; held with the installation lock while the command runs
    MayMakeAndWrites, // made when missing (logon, install); held with the lock
};

// Which runs of a command can give their result as one JSON document (--json).
enum class JsonUse
{
    None,
    Always,
    DryRunOnly, // the plan of --dry-run; a real run reports as it goes
};

// One command of the command line: every command has this shape, and Commands() lists them all
// in the order the help shows them.
struct Command
{
    const char* Name;
    const char* Description;
    // Commands that log on or install may make a missing program folder; the others work on an
    // installation and must not leave an empty one behind. Every command that writes into the
    // installation holds it alone (the installation lock).
    FolderUse Use;
    // Declares the command's arguments and options into `args`; may be null.
    void (*AddOptions)(CLI::App& command, CommandArgs& args);
    // The exit status (ExitStatus.h).
    int (*Run)(CommandContext& context, const CommandArgs& args);
    // The ids of the questions the command can ask: --answer takes no other.
    std::vector<std::string> Questions;
    JsonUse Json = JsonUse::None;
};

const std::vector<Command>& Commands();

} // namespace zorvane::cli
