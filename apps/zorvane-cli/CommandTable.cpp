/*
 * Builds the table of the program's commands: for each one its help text, how it uses the program
 * folder, how its options are declared, what runs it, which questions it may ask and when it can
 * give JSON. The option functions bind CLI11 options to fields of a CommandArgs, which the run
 * function receives. The question ids come from constants of the workflows, and a command that can
 * run others lists their questions too.
 */
#include "AccountCommands.h"
#include "CheckCommands.h"
#include "Command.h"
#include "InstallCommands.h"
#include "LaunchCommands.h"
#include "ModuleCommands.h"
#include "ReleaseCommands.h"
#include "UninstallCommands.h"

#include "client/TDM.h"
#include "install/InstallSequence.h"
#include "launch/Launcher.h"
#include "session/FileInUse.h"
#include "startup/StartupCheck.h"
#include "uninstall/UninstallWorkflow.h"

#include <CLI/CLI.hpp>

namespace zorvane::cli {

namespace {

// CLI11 keeps a reference to the field and fills it while parsing, so `args` must outlive the
// parse; this holds for the other option functions too.
void EmailArgument(CLI::App& command, CommandArgs& args)
{
    command.add_option("EMAIL", args.Email, "E-mail address")->required();
}

void DateOption(CLI::App& command, CommandArgs& args)
{
    command.add_option("--date", args.Date, "Load the modules up to this day (YYYY-MM-DD)");
}

void DryRunOption(CLI::App& command, CommandArgs& args)
{
    command.add_flag("--dry-run", args.DryRun,
                     "Say what would be fetched and changed, change nothing (no download, no lock)");
}

// The questions of the workflows each command runs; every command that talks to the service may
// be asked to try the mirror.
const std::string kMirror = TDM::kMirrorQuestionId;
const std::string kFileInUse = FileInUse::kQuestionId;
// This list copies kMirror and kFileInUse when it is built, so both must be defined above it:
// namespace variables of one source file are initialised in the order of their definition.
const std::vector<std::string> kInstallQuestions = {kMirror, InstallSequence::kBackupQuestionId,
                                                    InstallSequence::kDataAsideQuestionId,
                                                    InstallSequence::kDataBackQuestionId, kFileInUse};
const std::vector<std::string> kLaunchQuestions = {Launcher::kWebPortQuestion, Launcher::kDebugPortQuestion,
                                                   Launcher::kMySqlPortQuestion};

// Appends the lists in the order given and keeps duplicates. For "check" it yields ten ids: five
// of the install list, two of the start-up check itself and three of the launch list.
std::vector<std::string> Joined(std::initializer_list<std::vector<std::string>> lists)
{
    std::vector<std::string> all;
    for (const auto& list : lists)
        all.insert(all.end(), list.begin(), list.end());
    return all;
}

} // namespace

const std::vector<Command>& Commands()
{
    // Built on the first call and shared by later ones, so the returned reference stays valid.
    // That call must not come from another source file's static initialisation, where the id lists
    // above may not exist yet.
    static const std::vector<Command> commands = {
        {"logon",
         "Log on; the password is read from standard input",
         FolderUse::MayMakeAndWrites,
         EmailArgument,
         Logon,
         {kMirror}},
        {"logoff", "Forget the account's e-mail address", FolderUse::Writes, nullptr, Logoff, {"logoff"}},
        {"recover",
         "Ask for a password recovery e-mail",
         FolderUse::MayMakeAndWrites,
         EmailArgument,
         Recover,
         {kMirror}},
        {"activate",
         "Set a new password with the activation code; the new password twice from standard input",
         FolderUse::MayMakeAndWrites,
         [](CLI::App& command, CommandArgs& args) {
             // Positional arguments are filled in the order they are declared, so EMAIL has to
             // come before CODE, as in "activate EMAIL CODE".
             EmailArgument(command, args);
             command.add_option("CODE", args.Code, "Activation code from the e-mail")->required();
         },
         Activate,
         {kMirror}},
        {"modules",
         "List the offered modules with their marks",
         FolderUse::Writes,
         DateOption,
         ListModules,
         {kMirror},
         JsonUse::Always},
        {"update-modules",
         "Install the marked modules",
         FolderUse::MayMakeAndWrites,
         [](CLI::App& command, CommandArgs& args) {
             DateOption(command, args);
             DryRunOption(command, args);
         },
         UpdateModules,
         {kMirror, kFileInUse},
         JsonUse::DryRunOnly},
        {"releases",
         "List the releases offered and the installed versions",
         FolderUse::Reads,
         nullptr,
         ListReleases,
         {kMirror},
         JsonUse::Always},
        {"install", "Install a release (default: the first listed)", FolderUse::MayMakeAndWrites,
         [](CLI::App& command, CommandArgs& args) {
             command.add_option("RELEASE_ID", args.ReleaseId, "Release to install");
             // An option left out and one given with an empty value would leave the same empty
             // Components; the callback, which runs for each parsed value, sets ComponentsGiven to
             // tell a given list from the default.
             command
                 .add_option("--components", args.Components,
                             "Comma list of bin, comp, lib, xampp (default: those that differ)")
                 ->each([&args](const std::string&) { args.ComponentsGiven = true; });
             DryRunOption(command, args);
         },
         InstallRelease, kInstallQuestions, JsonUse::DryRunOnly},
        {"ports",
         "Show who listens on each configured port",
         FolderUse::Reads,
         nullptr,
         ShowPorts,
         {},
         JsonUse::Always},
        {"run", "Free the ports and start the IDE with its application server", FolderUse::Writes, nullptr,
         RunLaunch, kLaunchQuestions},
        {"check", "The start-up check: service, installer, account, proposals, launch", FolderUse::Writes,
         nullptr, RunCheck,
         Joined({kInstallQuestions,
                 {StartupCheck::kInstallQuestionId, StartupCheck::kUpdatesQuestionId},
                 kLaunchQuestions}),
         JsonUse::Always},
        {"uninstall",
         "Delete the installed files; the user's data stays",
         FolderUse::Writes,
         [](CLI::App& command, CommandArgs& args) {
             command.add_flag("--remove-account", args.RemoveAccount,
                              "Check the account first (password from standard input)");
             // The address is an option here rather than the required EMAIL argument, since the
             // stored one can serve.
             command.add_option("--email", args.Email, "Account e-mail address (default: the stored one)");
         },
         Uninstall,
         {kMirror, UninstallWorkflow::kQuestionId, kFileInUse}},
    };
    return commands;
}

} // namespace zorvane::cli
