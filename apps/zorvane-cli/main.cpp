// zorvane-cli: the installer's workflows without windows, for scripts and unattended use.
// Exit status: 0 done; 1 refused or failed; 2 bad usage, unreachable service or bad input
// from outside.

#include "CliPrompter.h"
#include "ExitStatus.h"
#include "LaunchCommands.h"
#include "ReleaseCommands.h"
#include "StdoutLogSink.h"
#include "TerminalInput.h"
#include "UninstallCommands.h"

#include "common/Errors.h"
#include "platform/ProgramLocation.h"
#include "service/AccountActions.h"
#include "shell/InstallerSession.h"

#include <CLI/CLI.hpp>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <thread>

namespace zorvane::cli {

namespace {

struct Arguments
{
    std::string ProgramFolder;
    bool Beta = false;
    bool Mirror = false;
    bool Yes = false;
    bool No = false;
    std::vector<std::string> Answers;
    std::string Email;
    std::string Code;
};

int Unreachable(const TDM& tdm)
{
    std::cerr << "Cannot reach the application server: " << tdm.LastFailure() << std::endl;
    return kTrouble;
}

class Commands
{
public:
    Commands(InstallerSession& session, Prompter& prompter, const HttpOptions& options)
        : m_session(session), m_tdm(session.State(), session.Log(), prompter, options),
          m_actions(session.State(), m_tdm, prompter, [&session] { session.WriteSettings(); })
    {}

    int Logon(const std::string& email)
    {
        const auto password = ReadInputLine("Password: ", true);
        if (!password || password->empty()) {
            std::cerr << "No password on standard input" << std::endl;
            return kTrouble;
        }
        const auto outcome = m_actions.Logon(email, *password);
        if (outcome.LoggedOn) {
            std::cout << "Logged on as " << email << std::endl;
            return kDone;
        }
        if (!outcome.ServiceAnswered)
            return Unreachable(m_tdm);
        std::cout << outcome.ErrorLabel << std::endl;
        std::this_thread::sleep_for(std::chrono::seconds(outcome.PauseSeconds));
        return kRefused;
    }

    int Logoff()
    {
        switch (m_actions.LogOff()) {
        case AccountActions::Logoff::NoAccount:
            std::cout << "No account is logged on" << std::endl;
            return kDone;
        case AccountActions::Logoff::Declined:
            std::cout << "Still logged on as " << m_session.State().AccountEmail << std::endl;
            return kRefused;
        case AccountActions::Logoff::LoggedOff:
            std::cout << "Logged off" << std::endl;
            return kDone;
        }
        return kTrouble;
    }

    int Recover(const std::string& email)
    {
        const auto outcome = m_actions.RecoverPassword(email);
        switch (outcome.Result) {
        case AccountActions::Recovery::NoAddress:
            std::cerr << outcome.ErrorLabel.value_or("") << std::endl;
            return kTrouble;
        case AccountActions::Recovery::Sent:
            return kDone; // the message has been shown
        case AccountActions::Recovery::NotAccepted:
            if (!outcome.ServiceAnswered)
                return Unreachable(m_tdm);
            std::cout << "The service did not accept the request" << std::endl;
            return kRefused;
        }
        return kTrouble;
    }

    int Activate(const std::string& email, const std::string& code)
    {
        const auto first = ReadInputLine("New password: ", true);
        const auto second = ReadInputLine("Repeat password: ", true);
        const auto outcome = m_actions.Activate(email, code, first.value_or(""), second.value_or(""));
        switch (outcome.Result) {
        case AccountActions::Activation::NoAddress:
            return kTrouble;
        case AccountActions::Activation::Activated:
            return kDone;
        case AccountActions::Activation::NotActivated:
            return outcome.ServiceAnswered ? kRefused : Unreachable(m_tdm);
        case AccountActions::Activation::PasswordsDiffer:
        case AccountActions::Activation::ProcedureFailed:
            return kRefused;
        }
        return kTrouble;
    }

    TDM& Dm() { return m_tdm; }

private:
    InstallerSession& m_session;
    TDM m_tdm;
    AccountActions m_actions;
};

} // namespace

int Run(int argc, char** argv)
{
    CLI::App app{"Zorvane installer without windows", "zorvane-cli"};
    Arguments args;
    app.add_option("--dir", args.ProgramFolder, "Program folder (default: the folder of this program)");
    app.add_flag("--beta", args.Beta, "Use the beta instance, as \"/beta\"");
    app.add_flag("--mirror", args.Mirror, "Use the mirror host, as \"/mirror\"");
    auto* yes = app.add_flag("--yes", args.Yes, "Answer Yes to every question");
    app.add_flag("--no", args.No, "Answer No to every question")->excludes(yes);
    app.add_option("--answer", args.Answers, "Answer one question: ID=BUTTON (Yes, No, Ok, Ignore)")
        ->allow_extra_args(false);
    app.require_subcommand(1);

    auto* logon = app.add_subcommand("logon", "Log on; the password is read from standard input");
    logon->add_option("EMAIL", args.Email, "E-mail address")->required();
    auto* logoff = app.add_subcommand("logoff", "Forget the account's e-mail address");
    auto* recover = app.add_subcommand("recover", "Ask for a password recovery e-mail");
    recover->add_option("EMAIL", args.Email, "E-mail address")->required();
    auto* activate = app.add_subcommand(
        "activate",
        "Set a new password with the activation code; the new password twice from standard input");
    activate->add_option("EMAIL", args.Email, "E-mail address")->required();
    activate->add_option("CODE", args.Code, "Activation code from the e-mail")->required();

    auto* releases = app.add_subcommand("releases", "List the releases offered and the installed versions");
    auto* ports = app.add_subcommand("ports", "Show who listens on each configured port");
    auto* run = app.add_subcommand("run", "Free the ports and start the IDE with its application server");
    auto* uninstall = app.add_subcommand("uninstall", "Delete the installed files; the user's data stays");
    uninstall->add_flag("--remove-account")
        ->description("Check the account first (password from standard input)");
    uninstall->add_option("--email", args.Email, "Account e-mail address (default: the stored one)");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int status = app.exit(e);
        return status == 0 ? kDone : kTrouble;
    }

    CliPrompter::Answers answers;
    for (const auto& answer : args.Answers) {
        if (!CliPrompter::AddAnswer(answers, answer)) {
            std::cerr << "--answer expects ID=BUTTON, not \"" << answer << "\"" << std::endl;
            return kTrouble;
        }
    }
    std::optional<PromptButton> everyAnswer;
    if (args.Yes)
        everyAnswer = PromptButton::Yes;
    if (args.No)
        everyAnswer = PromptButton::No;

    std::vector<std::string> switches;
    if (args.Beta)
        switches.emplace_back("/beta");
    if (args.Mirror)
        switches.emplace_back("/mirror");
    const std::filesystem::path folder =
        args.ProgramFolder.empty() ? platform::ExecutableFolder()
                                   : std::filesystem::absolute(std::filesystem::path(args.ProgramFolder));

    try {
        StdoutLogSink sink;
        InstallerSession session(ProgramContext::FromEnvironment(folder, switches, false), &sink);
        CliPrompter prompter(answers, everyAnswer, std::cin, std::cerr, std::cout);
        session.FormCreate();
        HttpOptions options;
        options.CaBundle = session.Context().CaBundle;
        Commands commands(session, prompter, options);

        if (*logon)
            return commands.Logon(args.Email);
        if (*logoff)
            return commands.Logoff();
        if (*recover)
            return commands.Recover(args.Email);
        if (*activate)
            return commands.Activate(args.Email, args.Code);
        if (*releases)
            return ListReleases(session, commands.Dm());
        if (*ports)
            return ShowPorts(session);
        if (*run)
            return RunLaunch(session, prompter);
        if (*uninstall)
            return Uninstall(session, commands.Dm(), prompter, uninstall->count("--remove-account") > 0,
                             args.Email);
    } catch (const ReplyError& e) {
        std::cerr << "Bad reply from the application server: " << e.what() << std::endl;
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
    }
    return kTrouble;
}

} // namespace zorvane::cli

int main(int argc, char** argv)
{
    return zorvane::cli::Run(argc, argv);
}
