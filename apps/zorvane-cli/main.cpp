// zorvane-cli: the installer's workflows without windows, for scripts and unattended use.
// Exit status: 0 done; 1 refused or failed; 2 bad usage, unreachable service or bad input
// from outside; 3 another installer works on the installation; 4 a release or module not signed
// by a trusted key; 130 stopped by Ctrl-C or SIGTERM.

#include "CliPrompter.h"
#include "Command.h"
#include "CommandContext.h"
#include "Console.h"
#include "ExitStatus.h"
#include "JsonOutput.h"
#include "LogLineSink.h"
#include "TerminalInput.h"

#include "common/Errors.h"
#include "common/Paths.h"
#include "install/InstallSequence.h"
#include "install/MySqlDataMove.h"
#include "install/ReleaseSelection.h"
#include "platform/FileTree.h"
#include "platform/InstallationLock.h"
#include "platform/ProgramLocation.h"
#include "platform/StopSignals.h"
#include "platform/SystemText.h"
#include "session/InstallationLayout.h"
#include "session/InstallerSession.h"
#include "startup/InstallationGuard.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <thread>

namespace zorvane::cli {

namespace {

// The options before the command.
struct GlobalOptions
{
    std::string ProgramFolder;
    bool Beta = false;
    bool Mirror = false;
    bool Verbose = false;
    bool Yes = false;
    bool No = false;
    bool Wait = false;
    bool Json = false;
    std::vector<std::string> Answers;
};

// A command's help lists only its own options; the global ones follow it here.
constexpr const char* kGlobalOptionsHelp =
    "Global options, before or after the command:\n"
    "  --dir PROGRAM_FOLDER  the program folder (default: the folder of this program)\n"
    "  --beta                the beta instance, as \"/beta\"\n"
    "  --mirror              the mirror host, as \"/mirror\"\n"
    "  --yes | --no          answer every question Yes, or No\n"
    "  --answer ID=ANSWER    answer one question (Yes, No, Ok, Ignore, Retry, Cancel); repeatable\n"
    "  --wait                wait while another installer works on this installation\n"
    "  --verbose             log lines on standard output among the results\n"
    "  --json                the result as one JSON document on standard output (releases,\n"
    "                        modules, check, ports, and install or update-modules --dry-run)\n";

// What a script needs besides the options: how a run ended and what it reads from outside.
constexpr const char* kStatusAndEnvironmentHelp =
    "Exit status:\n"
    "  0    done (\"install\": the release and the module updates completed)\n"
    "  1    refused or failed: no account, a question answered No, a component or module that\n"
    "       failed, the IDE running, a release not offered\n"
    "  2    bad usage, the service unreachable, or a bad reply\n"
    "  3    another installer works on this installation; nothing was done (see --wait)\n"
    "  4    a release or module not signed by a trusted key; nothing of it was fetched\n"
    "  130  stopped by Ctrl-C or SIGTERM; the work under way was taken back\n"
    "Environment:\n"
    "  ZORVANE_PRIMARY_BASE      base address of the service (default: the built-in one)\n"
    "  ZORVANE_MIRROR_BASE       base address of the mirror\n"
    "  ZORVANE_CA_BUNDLE         CA file to trust besides the system's (a private service)\n"
    "  ZORVANE_TRUSTED_KEYS      publishers' public keys (64 hex digits, comma-separated);\n"
    "                            set, it must name at least one\n"
    "  https_proxy, HTTPS_PROXY  proxy for the service (the lower-case name first)\n"
    "  no_proxy, NO_PROXY        hosts reached without the proxy\n"
    "  ZORVANE_DB_ROOT_PASSWORD  MySQL root password written into a new connection file\n";

std::string Listed(const std::vector<std::string>& names)
{
    std::string list;
    for (const auto& name : names)
        list += (list.empty() ? "" : ", ") + name;
    return list;
}

// What a release id may be: the service's ids ("9.4.1", "9.5.0b"); nothing that could become
// another field of a command text or a path.
bool IsReleaseId(const std::string& text)
{
    if (text.empty() || text.size() > 64)
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
               c == '-' || c == '_';
    });
}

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

// Before anything is created or sent: a program folder that is a file, or that is missing for a
// command that only reads, is bad usage.
bool PrepareProgramFolder(const std::filesystem::path& folder, bool mayCreate)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const auto status = fs::status(folder, ec);
    if (fs::is_directory(status))
        return true;
    const std::string name = "\"" + paths::ToUtf8(folder) + "\"";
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

void AddGlobalOptions(CLI::App& app, GlobalOptions& global)
{
    app.add_option("--dir", global.ProgramFolder, "Program folder (default: the folder of this program)");
    app.add_flag("--beta", global.Beta, "Use the beta instance, as \"/beta\"");
    app.add_flag("--mirror", global.Mirror, "Use the mirror host, as \"/mirror\"");
    app.add_flag("--verbose", global.Verbose,
                 "Log lines on standard output among the results (default: standard error)");
    // Checked in RunCommand: CLI11's "Excludes" note would name each option twice in the help.
    app.add_flag("--yes", global.Yes, "Answer Yes to every question");
    app.add_flag("--no", global.No, "Answer No to every question");
    app.add_flag("--wait", global.Wait,
                 "When another installer works on this installation, wait until it has finished "
                 "(default: exit status 3)");
    app.add_flag("--json", global.Json,
                 "The result as one JSON document on standard output (releases, modules, check, ports; "
                 "install and update-modules with --dry-run)");
    // One value an occurrence, so that "--answer ID=Yes install" keeps its command.
    app.add_option("--answer", global.Answers, "Answer one question: ID=ANSWER; repeatable")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

// The command the line names, or null after telling why there is none. Extras are let through
// by the parser so that an unknown command can be named; each command still refuses its own.
const Command* ChosenCommand(const CLI::App& app)
{
    const auto extras = app.remaining();
    const auto chosen = app.get_subcommands();
    if (chosen.empty() && (extras.empty() || extras.front().starts_with('-'))) {
        std::cerr << (extras.empty() ? "No command given" : "Unknown option \"" + extras.front() + "\"")
                  << "; the commands are: " << CommandNames(app) << std::endl;
        return nullptr;
    }
    if (chosen.empty()) {
        std::cerr << "Unknown command \"" << extras.front() << "\"; the commands are: " << CommandNames(app)
                  << std::endl;
        return nullptr;
    }
    if (!extras.empty()) {
        std::cerr << "Not understood: \"" << extras.front() << "\"; run with --help for the usage"
                  << std::endl;
        return nullptr;
    }
    for (const auto& command : Commands()) {
        if (chosen.front()->get_name() == command.Name)
            return &command;
    }
    return nullptr;
}

// The answers the options give, or nothing after telling which one is malformed or answers no
// question the command can ask.
std::optional<CliPrompter::Answers> ReadAnswers(const Command& command, const GlobalOptions& global)
{
    CliPrompter::Answers answers;
    for (const auto& answer : global.Answers) {
        if (!CliPrompter::AddAnswer(answers, answer)) {
            std::cerr << "--answer expects ID=ANSWER (Yes, No, Ok, Ignore, Retry, Cancel), not \"" << answer
                      << "\"" << std::endl;
            return std::nullopt;
        }
    }
    for (const auto& [id, button] : answers) {
        if (std::find(command.Questions.begin(), command.Questions.end(), id) != command.Questions.end())
            continue;
        std::cerr << "--answer: \"" << id << "\" is no question of \"" << command.Name << "\"; ";
        if (command.Questions.empty())
            std::cerr << "it asks none" << std::endl;
        else
            std::cerr << "it asks: " << Listed(command.Questions) << std::endl;
        return std::nullopt;
    }
    return answers;
}

// The command's own arguments, checked before anything is made or sent.
bool ArgumentsMakeSense(const Command& command, const CommandArgs& args)
{
    if (args.Json && command.Json != JsonUse::Always &&
        !(command.Json == JsonUse::DryRunOnly && args.DryRun)) {
        std::cerr
            << "--json is not for \"" << command.Name << "\""
            << (command.Json == JsonUse::DryRunOnly ? " without --dry-run" : "")
            << "; it is for releases, modules, check, ports, and install or update-modules with --dry-run"
            << std::endl;
        return false;
    }
    if (!args.Date.empty() && !IsDate(args.Date)) {
        std::cerr << "--date expects YYYY-MM-DD, not \"" << args.Date << "\"" << std::endl;
        return false;
    }
    if (!args.ReleaseId.empty() && !IsReleaseId(args.ReleaseId)) {
        std::cerr << "\"" << args.ReleaseId << "\" is no release id (like 9.4.1)" << std::endl;
        return false;
    }
    if (args.ComponentsGiven) {
        const auto unknown = ReleaseSelection::UnknownComponent(args.Components);
        if (args.Components.empty() || unknown) {
            std::cerr << "Unknown component \"" << unknown.value_or("") << "\": use bin, comp, lib, xampp"
                      << std::endl;
            return false;
        }
    }
    return true;
}

// A command that writes into the installation holds it alone. kDone with `lock` held; otherwise
// the exit status, after saying why.
int HoldInstallation(const std::filesystem::path& folder, bool wait,
                     std::optional<platform::InstallationLock>& lock)
{
    using platform::InstallationLock;
    auto attempt = InstallationLock::Take(folder, false);
    if (attempt.Result == InstallationLock::State::Busy) {
        const std::string busy = InstallationGuard::BusyText(attempt.HolderPid);
        if (!wait) {
            std::cerr << busy
                      << " Nothing was done; run the command again when it has finished, or add --wait."
                      << std::endl;
            return kBusy;
        }
        std::cerr << busy << " Waiting until it has finished..." << std::endl;
        // Polled, so that Ctrl-C ends the wait.
        while (attempt.Result == InstallationLock::State::Busy) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (platform::StopRequested()) {
                std::cerr << "Stopped while waiting; nothing was done." << std::endl;
                return kStopped;
            }
            attempt = InstallationLock::Take(folder, false);
        }
    }
    if (attempt.Result != InstallationLock::State::Held) {
        std::cerr << attempt.Error << std::endl;
        return kTrouble;
    }
    lock = std::move(attempt.Lock);
    return kDone;
}

// What a stop left behind, said once the work has been taken back: the component it took back,
// and the MySQL data only when it had been moved aside.
void ReportStop(const Command& command, const std::filesystem::path& folder,
                const ComponentStoppedError* component)
{
    const bool installs = std::find(command.Questions.begin(), command.Questions.end(),
                                    InstallSequence::kBackupQuestionId) != command.Questions.end();
    std::error_code ec;
    if (std::filesystem::exists(MySqlDataMove::MySqlFolder(folder) / InstallationLayout::kMySqlJournal, ec))
        std::cout << "Stopped: the MySQL data is still in xampp\\mysql\\datasaved; the next install or "
                     "check puts it back."
                  << std::endl;
    else if (component != nullptr)
        std::cout << "Stopped: " << component->Component() << " was not installed; the files are as they were"
                  << (component->DataMoved() ? " and the MySQL data is back in place" : "")
                  << ". Run install again to resume." << std::endl;
    else if (installs)
        std::cout << "Stopped; run install again to resume." << std::endl;
    else
        std::cout << "Stopped." << std::endl;
}

int RunCommand(const Command& command, const GlobalOptions& global, CommandArgs args)
{
    args.Json = global.Json;
    if (global.Yes && global.No) {
        std::cerr << "--no excludes --yes" << std::endl;
        return kTrouble;
    }
    if (!ArgumentsMakeSense(command, args))
        return kTrouble;
    const auto answers = ReadAnswers(command, global);
    if (!answers)
        return kTrouble;
    std::optional<PromptButton> everyAnswer;
    if (global.Yes)
        everyAnswer = PromptButton::Yes;
    if (global.No)
        everyAnswer = PromptButton::No;

    std::vector<std::string> switches;
    if (global.Beta)
        switches.emplace_back("/beta");
    if (global.Mirror)
        switches.emplace_back("/mirror");
    // From here on Ctrl-C and SIGTERM stop the work at its next safe point.
    platform::CatchStopSignals();
    const std::filesystem::path folder =
        global.ProgramFolder.empty()
            ? platform::ExecutableFolder()
            : platform::LongPathForm(std::filesystem::absolute(paths::FromUtf8(global.ProgramFolder)));
    // A dry run only reads: it makes no folder and takes no lock (the lock file holds the pid).
    const FolderUse use = args.DryRun ? FolderUse::Reads : command.Use;
    if (!PrepareProgramFolder(folder, use == FolderUse::MayMakeAndWrites))
        return kTrouble;
    std::optional<platform::InstallationLock> lock;
    if (use != FolderUse::Reads) {
        if (const int held = HoldInstallation(folder, global.Wait, lock); held != kDone)
            return held;
    }
    SetVerbose(global.Verbose);
    std::optional<JsonMode> json;
    if (args.Json)
        json.emplace();

    try {
        LogLineSink sink;
        ProgramWiring wiring(ProgramContext::FromEnvironment(folder, switches, false));
        CliPrompter prompter(*answers, everyAnswer, std::cin, std::cerr, std::cout, !StdinIsTerminal());
        wiring.CreateSession(&sink, use == FolderUse::Reads ? InstallerSession::Folders::Leave
                                                            : InstallerSession::Folders::Make);
        wiring.CreateServiceClient(prompter, StopIfAsked);
        CommandContext context(wiring, prompter);
        return command.Run(context, args);
    } catch (const StopRequestedError& stop) {
        ReportStop(command, folder, dynamic_cast<const ComponentStoppedError*>(&stop));
        return kStopped;
    } catch (const ReplyError& e) {
        std::cerr << "Bad reply from the application server: " << e.what() << std::endl;
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
    }
    return kTrouble;
}

int ShowHelp(const CLI::App& app, const std::string& topic)
{
    if (topic.empty()) {
        // Not app.help(): with "help" parsed it shows the help command's own usage.
        std::cout << app.get_formatter()->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal);
        return kDone;
    }
    for (const auto* command : app.get_subcommands([](const CLI::App*) { return true; })) {
        if (command->get_name() == topic && topic != "help") {
            std::cout << command->help();
            return kDone;
        }
    }
    std::cerr << "Unknown command \"" << topic << "\"; the commands are: " << CommandNames(app) << std::endl;
    return kTrouble;
}

} // namespace

int Run(int argc, char** argv)
{
    CLI::App app{"Zorvane installer without windows", "zorvane-cli"};
    GlobalOptions global;
    CommandArgs args;
    AddGlobalOptions(app, global);
    app.set_version_flag("--version", std::string("zorvane-cli ") + kInstallerVersionText);
    app.footer(kStatusAndEnvironmentHelp);
    app.require_subcommand(0, 1);
    // The global options are taken after the command too.
    app.fallthrough();
    for (const auto& command : Commands()) {
        auto* subcommand = app.add_subcommand(command.Name, command.Description);
        if (command.AddOptions != nullptr)
            command.AddOptions(*subcommand, args);
        subcommand->footer(std::string(kGlobalOptionsHelp) + "Questions it can ask (--answer ID=...): " +
                           (command.Questions.empty() ? "none" : Listed(command.Questions)) + "\n" +
                           kStatusAndEnvironmentHelp);
    }
    std::string helpTopic;
    auto* help =
        app.add_subcommand("help", "Show the usage, or a command's usage with the questions it asks");
    help->add_option("COMMAND", helpTopic, "The command");
    app.allow_extras();
    // Every character of a folder name, whatever the system's code page.
    std::vector<std::string> arguments = platform::CommandLineArguments(argc, argv);
    std::vector<char*> pointers;
    for (auto& argument : arguments)
        pointers.push_back(argument.data());
    try {
        app.parse(static_cast<int>(pointers.size()), pointers.data());
    } catch (const CLI::ParseError& e) {
        const int status = app.exit(e);
        return status == 0 ? kDone : kTrouble;
    }
    if (help->parsed())
        return ShowHelp(app, helpTopic);
    const Command* command = ChosenCommand(app);
    return command != nullptr ? RunCommand(*command, global, args) : kTrouble;
}

} // namespace zorvane::cli

int main(int argc, char** argv)
{
    zorvane::platform::UseUtf8Console();
    return zorvane::cli::Run(argc, argv);
}
