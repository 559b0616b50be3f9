// zorvane-cli: the installer's workflows without windows, for scripts and unattended use.
// Exit status: 0 done; 1 refused or failed; 2 bad usage, unreachable service or bad input
// from outside.

#include "CheckCommands.h"
#include "CliModuleView.h"
#include "CliPrompter.h"
#include "Console.h"
#include "ExitStatus.h"
#include "InstallCommands.h"
#include "LaunchCommands.h"
#include "LogLineSink.h"
#include "Outcomes.h"
#include "ReleaseCommands.h"
#include "TerminalInput.h"
#include "UninstallCommands.h"

#include "common/Errors.h"
#include "install/HttpPartFetcher.h"
#include "launch/ProcessControl.h"
#include "modules/ModuleCatalogue.h"
#include "modules/ModuleInstaller.h"
#include "platform/ProgramLocation.h"
#include "client/AccountActions.h"
#include "session/InstallerSession.h"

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
    bool Verbose = false;
    bool Yes = false;
    bool No = false;
    std::vector<std::string> Answers;
    std::string Email;
    std::string Code;
    std::string Date;
};

// "YYYY-MM-DD" naming a day that exists.
bool IsDate(const std::string& text)
{
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return false;
    for (const size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (text[i] < '0' || text[i] > '9')
            return false;
    }
    const std::chrono::year_month_day day{
        std::chrono::year(std::stoi(text.substr(0, 4))),
        std::chrono::month(static_cast<unsigned>(std::stoi(text.substr(5, 2)))),
        std::chrono::day(static_cast<unsigned>(std::stoi(text.substr(8, 2))))};
    return day.ok();
}

// Commands that log on or install may make a missing program folder; the others read an
// installation and must not leave an empty one behind.
bool MakesProgramFolder(const CLI::App& command)
{
    for (const char* name : {"logon", "recover", "activate", "install", "update-modules"}) {
        if (command.get_name() == name)
            return true;
    }
    return false;
}

// Before anything is created or sent: a program folder that is a file, or that is missing for a
// command that only reads, is bad usage.
bool PrepareProgramFolder(const std::filesystem::path& folder, bool mayCreate)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const auto status = fs::status(folder, ec);
    if (fs::is_directory(status))
        return true;
    const std::string name = "\"" + folder.string() + "\"";
    if (fs::exists(status)) {
        std::cerr << "--dir " << name << " is a file, not a folder" << std::endl;
        return false;
    }
    if (status.type() != fs::file_type::not_found) {
        std::cerr << "Cannot use the program folder " << name << ": " << ec.message() << std::endl;
        return false;
    }
    if (!mayCreate) {
        std::cerr << "The program folder " << name << " does not exist (\"logon\" or \"install\" makes it)"
                  << std::endl;
        return false;
    }
    fs::create_directories(folder, ec);
    if (ec) {
        std::cerr << "Cannot make the program folder " << name << ": " << ec.message() << std::endl;
        return false;
    }
    return true;
}

std::string CommandNames(const CLI::App& app)
{
    std::string names;
    for (const auto* command : app.get_subcommands([](const CLI::App*) { return true; })) {
        if (!names.empty())
            names += ", ";
        names += command->get_name();
    }
    return names;
}

class Commands
{
public:
    Commands(InstallerSession& session, CliPrompter& prompter, const HttpOptions& options)
        : m_session(session), m_prompter(prompter), m_processes(session),
          m_tdm(ServiceHosts::Of(session), session.Log(), prompter, options),
          m_actions(session.Settings(), session.Logon(), m_tdm, prompter,
                    [&session] { session.WriteSettings(); })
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
            return ReportUnreachable(m_tdm, m_prompter);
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
            std::cout << "Still logged on as " << m_session.Settings().AccountEmail
                      << ": the logoff question was answered No." << std::endl;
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
                return ReportUnreachable(m_tdm, m_prompter);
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
            return outcome.ServiceAnswered ? kRefused : ReportUnreachable(m_tdm, m_prompter);
        case AccountActions::Activation::PasswordsDiffer:
        case AccountActions::Activation::ProcedureFailed:
            return kRefused;
        }
        return kTrouble;
    }

    TDM& Dm() { return m_tdm; }

    // The grid's rows with their marks, tab-separated, after a title line; the key is never
    // printed.
    int Modules(const std::string& date)
    {
        CliModuleView view;
        ModuleCatalogue catalogue(m_session, m_tdm, m_prompter, view);
        const int loaded = LoadModules(catalogue, date);
        if (loaded != kDone)
            return loaded;
        PrintRow([](int column) {
            return std::string(ModuleEntry::Columns()[static_cast<size_t>(column)].Title);
        });
        for (const auto& row : catalogue.Rows())
            PrintRow([&row](int column) { return row.Cell(column); });
        return kDone;
    }

    // Whether the module catalogue offers a module that is not installed here.
    bool NewModulesFound()
    {
        CliModuleView view;
        ModuleCatalogue catalogue(m_session, m_tdm, m_prompter, view);
        return LoadModules(catalogue, "") == kDone && catalogue.NewModulesFound();
    }

    // Installs the marked rows; done only when every one of them was installed.
    int UpdateModules(const std::string& date)
    {
        CliModuleView view;
        ModuleCatalogue catalogue(m_session, m_tdm, m_prompter, view);
        const int loaded = LoadModules(catalogue, date);
        if (loaded != kDone)
            return loaded;
        HttpPartFetcher fetcher(m_tdm.NewHttpClient());
        ModuleInstaller installer(m_session, m_tdm.Hosts(), m_prompter, view, fetcher,
                                  [this] { return m_processes.ListIdeProcesses(); });
        const auto outcome = installer.InstallMarked(catalogue);
        for (const auto& name : outcome.Installed)
            std::cout << "installed\t" << name << std::endl;
        for (const auto& name : outcome.Failed)
            std::cout << "failed\t" << name << std::endl;
        return outcome.AllInstalled() ? kDone : kRefused;
    }

private:
    int LoadModules(ModuleCatalogue& catalogue, const std::string& date)
    {
        switch (date.empty() ? catalogue.LoadModuleList() : catalogue.LoadModuleListByDate(date)) {
        case ModuleCatalogue::LoadResult::Listed:
            return kDone;
        case ModuleCatalogue::LoadResult::PhpFolderNotParked:
            return kRefused; // the message has been shown
        case ModuleCatalogue::LoadResult::NoAccount:
            std::cout << "No account is logged on" << std::endl;
            return kRefused;
        case ModuleCatalogue::LoadResult::NothingOffered:
            if (!m_tdm.LastRequestAnswered())
                return ReportUnreachable(m_tdm, m_prompter);
            std::cout << "No modules offered" << std::endl;
            return kDone;
        }
        return kTrouble;
    }

    template <typename CellText> static void PrintRow(const CellText& cell)
    {
        std::string line;
        for (int column = 0; column < ModuleEntry::kColumnCount; ++column) {
            if (column == ModuleEntry::KeyColumn)
                continue;
            if (column > 0)
                line += '\t';
            line += cell(column);
        }
        std::cout << line << std::endl;
    }

    InstallerSession& m_session;
    CliPrompter& m_prompter;
    ProcessControl m_processes;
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
    app.add_flag("--verbose", args.Verbose,
                 "Log lines on standard output among the results (default: standard error)");
    auto* yes = app.add_flag("--yes", args.Yes, "Answer Yes to every question");
    app.add_flag("--no", args.No, "Answer No to every question")->excludes(yes);
    app.add_option("--answer", args.Answers, "Answer one question: ID=BUTTON (Yes, No, Ok, Ignore)")
        ->allow_extra_args(false);
    app.require_subcommand(0, 1);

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
    auto* modules = app.add_subcommand("modules", "List the offered modules with their marks");
    modules->add_option("--date", args.Date, "Load the modules up to this day (YYYY-MM-DD)");
    auto* updateModules = app.add_subcommand("update-modules", "Install the marked modules");
    updateModules->add_option("--date", args.Date, "Load the modules up to this day (YYYY-MM-DD)");

    auto* releases = app.add_subcommand("releases", "List the releases offered and the installed versions");
    auto* install = app.add_subcommand("install", "Install a release (default: the first listed)");
    std::string releaseId;
    std::string components;
    install->add_option("RELEASE_ID", releaseId, "Release to install");
    install->add_option("--components", components,
                        "Comma list of bin, comp, lib, xampp (default: those that differ)");
    auto* ports = app.add_subcommand("ports", "Show who listens on each configured port");
    auto* run = app.add_subcommand("run", "Free the ports and start the IDE with its application server");
    auto* check =
        app.add_subcommand("check", "The start-up check: service, installer, account, proposals, launch");
    auto* uninstall = app.add_subcommand("uninstall", "Delete the installed files; the user's data stays");
    uninstall->add_flag("--remove-account")
        ->description("Check the account first (password from standard input)");
    uninstall->add_option("--email", args.Email, "Account e-mail address (default: the stored one)");

    // Extras are let through to name an unknown command; each command still refuses its own.
    app.allow_extras();
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int status = app.exit(e);
        return status == 0 ? kDone : kTrouble;
    }
    const auto extras = app.remaining();
    const auto chosen = app.get_subcommands();
    if (chosen.empty() && (extras.empty() || extras.front().starts_with('-'))) {
        std::cerr << (extras.empty() ? "No command given" : "Unknown option \"" + extras.front() + "\"")
                  << "; the commands are: " << CommandNames(app) << std::endl;
        return kTrouble;
    }
    if (chosen.empty()) {
        std::cerr << "Unknown command \"" << extras.front() << "\"; the commands are: " << CommandNames(app)
                  << std::endl;
        return kTrouble;
    }
    if (!extras.empty()) {
        std::cerr << "Not understood: \"" << extras.front() << "\"; run with --help for the usage"
                  << std::endl;
        return kTrouble;
    }

    if (!args.Date.empty() && !IsDate(args.Date)) {
        std::cerr << "--date expects YYYY-MM-DD, not \"" << args.Date << "\"" << std::endl;
        return kTrouble;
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
    if (!PrepareProgramFolder(folder, MakesProgramFolder(*chosen.front())))
        return kTrouble;
    SetVerbose(args.Verbose);

    try {
        LogLineSink sink;
        InstallerSession session(ProgramContext::FromEnvironment(folder, switches, false), &sink);
        CliPrompter prompter(answers, everyAnswer, std::cin, std::cerr, std::cout, !StdinIsTerminal());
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
            return ListReleases(session, commands.Dm(), prompter);
        // An installation whose module updates failed is not complete.
        int modulesStatus = kDone;
        const auto runModules = [&commands, &modulesStatus] { modulesStatus = commands.UpdateModules(""); };
        const auto withModules = [&modulesStatus](int status) {
            return status == kDone ? modulesStatus : status;
        };
        if (*install)
            return withModules(
                InstallRelease(session, commands.Dm(), prompter, releaseId, components, runModules));
        if (*ports)
            return ShowPorts(session);
        if (*run)
            return RunLaunch(session, prompter);
        if (*check) {
            CheckActions actions;
            actions.InstallLatest = [&] {
                return withModules(InstallRelease(session, commands.Dm(), prompter, "", "", runModules));
            };
            actions.UpdateModules = [&commands] { return commands.UpdateModules(""); };
            actions.NewModulesFound = [&commands] { return commands.NewModulesFound(); };
            actions.Launch = [&] { return RunLaunch(session, prompter); };
            return RunCheck(session, commands.Dm(), prompter, actions);
        }
        if (*modules)
            return commands.Modules(args.Date);
        if (*updateModules)
            return commands.UpdateModules(args.Date);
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
