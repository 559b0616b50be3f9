#include "AccountCommands.h"
#include "CheckCommands.h"
#include "Command.h"
#include "InstallCommands.h"
#include "LaunchCommands.h"
#include "ModuleCommands.h"
#include "ReleaseCommands.h"
#include "UninstallCommands.h"

#include <CLI/CLI.hpp>

namespace zorvane::cli {

namespace {

void EmailArgument(CLI::App& command, CommandArgs& args)
{
    command.add_option("EMAIL", args.Email, "E-mail address")->required();
}

void DateOption(CLI::App& command, CommandArgs& args)
{
    command.add_option("--date", args.Date, "Load the modules up to this day (YYYY-MM-DD)");
}

} // namespace

const std::vector<Command>& Commands()
{
    static const std::vector<Command> commands = {
        {"logon", "Log on; the password is read from standard input", FolderUse::MayMakeAndWrites, EmailArgument, Logon},
        {"logoff", "Forget the account's e-mail address", FolderUse::Writes, nullptr, Logoff},
        {"recover", "Ask for a password recovery e-mail", FolderUse::MayMakeAndWrites, EmailArgument, Recover},
        {"activate",
         "Set a new password with the activation code; the new password twice from standard input",
         FolderUse::MayMakeAndWrites,
         [](CLI::App& command, CommandArgs& args) {
             EmailArgument(command, args);
             command.add_option("CODE", args.Code, "Activation code from the e-mail")->required();
         },
         Activate},
        {"modules", "List the offered modules with their marks", FolderUse::Writes, DateOption, ListModules},
        {"update-modules", "Install the marked modules", FolderUse::MayMakeAndWrites, DateOption, UpdateModules},
        {"releases", "List the releases offered and the installed versions", FolderUse::Reads, nullptr, ListReleases},
        {"install", "Install a release (default: the first listed)", FolderUse::MayMakeAndWrites,
         [](CLI::App& command, CommandArgs& args) {
             command.add_option("RELEASE_ID", args.ReleaseId, "Release to install");
             command.add_option("--components", args.Components,
                                "Comma list of bin, comp, lib, xampp (default: those that differ)");
         },
         InstallRelease},
        {"ports", "Show who listens on each configured port", FolderUse::Reads, nullptr, ShowPorts},
        {"run", "Free the ports and start the IDE with its application server", FolderUse::Writes, nullptr, RunLaunch},
        {"check", "The start-up check: service, installer, account, proposals, launch",
         FolderUse::Writes, nullptr,
         RunCheck},
        {"uninstall", "Delete the installed files; the user's data stays", FolderUse::Writes,
         [](CLI::App& command, CommandArgs& args) {
             command.add_flag("--remove-account", args.RemoveAccount,
                              "Check the account first (password from standard input)");
             command.add_option("--email", args.Email, "Account e-mail address (default: the stored one)");
         },
         Uninstall},
    };
    return commands;
}

} // namespace zorvane::cli
