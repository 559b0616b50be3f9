/*
 * Runs the uninstall workflow from the command line and turns its outcome into an exit status. The
 * address and password are gathered first, and only when the account is to be removed too; what
 * was deleted, kept or left is printed once the workflow reports Uninstalled.
 */
#include "UninstallCommands.h"

#include "CliPrompter.h"
#include "Command.h"
#include "CommandContext.h"
#include "ExitStatus.h"
#include "TerminalInput.h"

#include "session/InstallerSession.h"
#include "uninstall/UninstallWorkflow.h"

#include <iostream>
#include <vector>

namespace zorvane::cli {

namespace {

// An empty list prints nothing, so a heading never stands alone; two names give "Kept: a b".
void PrintNames(const char* heading, const std::vector<std::string>& names)
{
    if (names.empty())
        return;
    std::cout << heading << ':';
    for (const auto& name : names)
        std::cout << ' ' << name;
    std::cout << '\n';
}

} // namespace

int Uninstall(CommandContext& context, const CommandArgs& args)
{
    InstallerSession& session = context.Session;
    TDM& dm = context.Dm;
    CliPrompter& prompter = context.Prompter;
    const bool removeAccount = args.RemoveAccount;
    const std::string& email = args.Email;
    std::string address;
    std::string password;
    if (removeAccount) {
        // --email wins over the address in the session's settings; with neither, the run ends
        // before a password is asked for.
        address = email.empty() ? session.Settings().AccountEmail : email;
        if (address.empty()) {
            std::cerr << "No e-mail address: give --email or log on first" << std::endl;
            return kTrouble;
        }
        // End of input becomes an empty password, and the workflow still runs with it.
        password = ReadInputLine("Password: ", true).value_or("");
    }

    UninstallWorkflow workflow(session, dm, prompter);
    switch (workflow.BBUninstallClick(true, removeAccount, address, password)) {
    case UninstallOutcome::PasswordMissing:
    case UninstallOutcome::NotConfirmed:
        return kTrouble;
    case UninstallOutcome::InvalidCredentials:
        return kRefused;
    case UninstallOutcome::Unanswered: // the message has been shown
        return kTrouble;
    case UninstallOutcome::Declined:
        std::cout << "Nothing was deleted: the uninstall question was answered No." << std::endl;
        return kRefused;
    case UninstallOutcome::FileInUse:
        std::cout << "Nothing was deleted: a file of the installation is in use by another program."
                  << std::endl;
        return kRefused;
    case UninstallOutcome::Uninstalled:
        break;
    }
    // Of the outcomes listed above, only Uninstalled gets here.
    const RemovalReport& removal = workflow.Removal();
    PrintNames("Deleted", removal.Deleted);
    PrintNames("Kept", removal.Kept);
    PrintNames("Could not delete", removal.Failed);
    std::cout.flush();
    // One name in Failed makes the status kRefused, even when other files were deleted.
    return removal.Failed.empty() ? kDone : kRefused;
}

} // namespace zorvane::cli
