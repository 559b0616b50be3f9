/*
 * Shows who holds the configured ports and launches the IDE. ShowPorts asks ProcessControl for the
 * owner of each port in use and prints rows or one JSON document. RunLaunch first puts back MySQL
 * data that an interrupted install set aside and then hands over to the Launcher; when the
 * recovery fails, no launch is tried. The launch questions go to the prompter, and its recorded
 * answers then choose the text for a blocked port.
 */
#include "LaunchCommands.h"

#include "CliPrompter.h"
#include "Command.h"
#include "CommandContext.h"
#include "ExitStatus.h"
#include "JsonOutput.h"

#include "install/MySqlDataMove.h"
#include "launch/Launcher.h"
#include "session/InstallerSession.h"
#include "session/ProcessControl.h"

#include <iostream>

namespace zorvane::cli {

namespace {

// Without a window there is nothing to hide; the program ends after the command anyway.
class NoWindow : public LaunchView
{
public:
    void HideMainWindow() override {}
    void ShowMainWindow() override {}
    void EndInstaller() override {}
};

} // namespace

int ShowPorts(CommandContext& context, const CommandArgs& args)
{
    const auto& settings = context.Session.Settings();
    const ProcessControl& processes = context.Processes;
    // Number refers to a string inside the settings, so a Port must not outlive them. Checked is
    // false only for mysql without a local server.
    struct Port
    {
        const char* Role;
        const std::string& Number;
        bool Checked;
    };
    auto document = nlohmann::json::array();
    for (const Port& port : {Port{"web", settings.WebPort, true}, Port{"debugger", settings.DebugPort, true},
                             Port{"mysql", settings.MySqlPort, settings.UseLocalMySql}}) {
        // A port that is not checked is not looked up and gets an empty owner, just like a free
        // one. The output below therefore has to test Checked before it reads anything into an
        // empty owner.
        const std::string owner = port.Checked ? processes.GetPortOwner(port.Number) : std::string();
        // "0": the system names no process (another user's, or the kernel's).
        const std::string entry =
            owner.empty() || owner == "0" ? std::string() : processes.FindProcessByPid(owner);
        if (args.Json) {
            nlohmann::json row = {{"role", port.Role}, {"port", port.Number}, {"used", port.Checked}};
            // Three states: true for a free port, false for a held one, null for one that was not
            // looked up. Owner "1234" gives false here and an object with that pid below.
            row["free"] = port.Checked ? nlohmann::json(owner.empty()) : nlohmann::json();
            row["owner"] =
                owner.empty()
                    ? nlohmann::json()
                    : nlohmann::json{{"pid", owner},
                                     {"process", entry.empty() ? nlohmann::json() : nlohmann::json(entry)}};
            document.push_back(std::move(row));
            continue;
        }
        std::cout << port.Role << '\t' << port.Number << '\t';
        if (!port.Checked)
            std::cout << "not used\n";
        else if (owner.empty())
            std::cout << "free\n";
        else
            std::cout << (entry.empty() ? ProcessControl::UnnamedEntry(owner) : entry) << '\n';
    }
    if (args.Json)
        PrintJson({{"ports", std::move(document)}});
    // The text rows end in plain newlines, so this sends them out before the command returns.
    std::cout.flush();
    return kDone;
}

int RunLaunch(CommandContext& context, const CommandArgs&)
{
    // Never the IDE and its server on the package's copy of the MySQL data: what an interrupted
    // install left aside comes back first (logged when it does).
    if (MySqlDataMove::RecoverInterruptedMove(context.Session.ProgramFolder(), context.Session.Log()) ==
        MySqlDataMove::Recovery::Failed) {
        context.Prompter.Inform(MySqlDataMove::kRecoveryFailedId, MySqlDataMove::kRecoveryFailedText);
        std::cout << "Zorvane not started: the MySQL data is still in xampp\\mysql\\datasaved." << std::endl;
        return kRefused;
    }
    const CliPrompter& prompter = context.Prompter;
    NoWindow view;
    switch (Launcher(context.Session, context.Processes, context.Prompter, view).BBRunClick()) {
    case LaunchResult::IdeStarted:
        std::cout << "Zorvane started" << std::endl;
        return kDone;
    case LaunchResult::PortsBlocked:
        // When both questions were answered No, the web server is the one named, because it is
        // tested first.
        if (prompter.AnsweredNo(Launcher::kWebPortQuestion) ||
            prompter.AnsweredNo(Launcher::kDebugPortQuestion))
            std::cout << "Zorvane not started: the "
                      << (prompter.AnsweredNo(Launcher::kWebPortQuestion) ? "web server" : "debugger")
                      << " port question was answered No." << std::endl;
        else // Yes, but the system could not name the port's owner, let alone end it
            std::cout << "Zorvane not started: a port is held by a process that could not be ended."
                      << std::endl;
        return kRefused;
    // No line is added here for these two; only the status tells of them.
    case LaunchResult::InstanceFolderMissing:
    case LaunchResult::IdeNotStarted:
        return kRefused;
    case LaunchResult::IdeMissing:
        std::cout << "Zorvane is not installed" << std::endl;
        return kRefused;
    }
    // Reached only by a result that has no case above.
    return kTrouble;
}

} // namespace zorvane::cli
