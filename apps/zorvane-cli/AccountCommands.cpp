/*
 * Logs on, logs off, asks for a recovery e-mail and sets a new password: each function makes one
 * call on context.Account, then turns the outcome into an exit status. Where the service can fail
 * to answer, ServiceAnswered() is tested before a refusal is reported, because ReportUnreachable
 * then chooses the status instead of kRefused. Passwords come from ReadInputLine, not from the
 * arguments.
 */
#include "AccountCommands.h"

#include "Command.h"
#include "CommandContext.h"
#include "ExitStatus.h"
#include "Outcomes.h"
#include "TerminalInput.h"

#include <chrono>
#include <iostream>
#include <thread>

namespace zorvane::cli {

int Logon(CommandContext& context, const CommandArgs& args)
{
    const auto password = ReadInputLine("Password: ", true);
    // A closed input and an empty line both end here with kTrouble, before the service is asked.
    if (!password || password->empty()) {
        std::cerr << "No password on standard input" << std::endl;
        return kTrouble;
    }
    const auto outcome = context.Account.Logon(args.Email, *password);
    if (outcome.LoggedOn) {
        std::cout << "Logged on as " << args.Email << std::endl;
        return kDone;
    }
    if (!outcome.ServiceAnswered())
        return ReportUnreachable(outcome.ServiceFailure, context.Prompter);
    std::cout << outcome.ErrorLabel << std::endl;
    // The label is flushed by std::endl before the wait, so the reader sees the reason while the
    // command holds back for PauseSeconds.
    std::this_thread::sleep_for(std::chrono::seconds(outcome.PauseSeconds));
    return kRefused;
}

int Logoff(CommandContext& context, const CommandArgs&)
{
    switch (context.Account.LogOff()) {
    // Nothing to forget counts as done, so a script can repeat logoff without getting a failure
    // status.
    case AccountActions::Logoff::NoAccount:
        std::cout << "No account is logged on" << std::endl;
        return kDone;
    case AccountActions::Logoff::Declined:
        std::cout << "Still logged on as " << context.Session.Settings().AccountEmail
                  << ": the logoff question was answered No." << std::endl;
        return kRefused;
    case AccountActions::Logoff::LoggedOff:
        std::cout << "Logged off" << std::endl;
        return kDone;
    }
    return kTrouble;
}

int Recover(CommandContext& context, const CommandArgs& args)
{
    const auto outcome = context.Account.RecoverPassword(args.Email);
    switch (outcome.Result) {
    case AccountActions::Recovery::NoAddress:
        std::cerr << outcome.ErrorLabel.value_or("") << std::endl;
        return kTrouble;
    case AccountActions::Recovery::Sent:
        return kDone; // the message has been shown
    case AccountActions::Recovery::NotAccepted:
        if (!outcome.ServiceAnswered())
            return ReportUnreachable(outcome.ServiceFailure, context.Prompter);
        std::cout << "The service did not accept the request" << std::endl;
        return kRefused;
    }
    return kTrouble;
}

int Activate(CommandContext& context, const CommandArgs& args)
{
    const auto first = ReadInputLine("New password: ", true);
    const auto second = ReadInputLine("Repeat password: ", true);
    // A line that could not be read is passed on as an empty password. The two entries are not
    // compared here; a mismatch comes back as PasswordsDiffer.
    const auto outcome =
        context.Account.Activate(args.Email, args.Code, first.value_or(""), second.value_or(""));
    switch (outcome.Result) {
    case AccountActions::Activation::NoAddress:
        return kTrouble;
    case AccountActions::Activation::Activated:
        return kDone;
    case AccountActions::Activation::NotActivated:
        return outcome.ServiceAnswered() ? kRefused
                                         : ReportUnreachable(outcome.ServiceFailure, context.Prompter);
    case AccountActions::Activation::PasswordsDiffer:
    case AccountActions::Activation::ProcedureFailed:
        return kRefused;
    }
    return kTrouble;
}

} // namespace zorvane::cli
