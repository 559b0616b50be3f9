#include "LaunchCommands.h"

#include "CliPrompter.h"
#include "CommandContext.h"
#include "ExitStatus.h"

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

int ShowPorts(CommandContext& context, const CommandArgs&)
{
    const auto& settings = context.Session.Settings();
    const ProcessControl& processes = context.Processes;
    struct Port
    {
        const char* Role;
        const std::string& Number;
        bool Checked;
    };
    for (const Port& port : {Port{"web", settings.WebPort, true}, Port{"debugger", settings.DebugPort, true},
                             Port{"mysql", settings.MySqlPort, settings.UseLocalMySql}}) {
        std::cout << port.Role << '\t' << port.Number << '\t';
        if (!port.Checked) {
            std::cout << "not used\n";
            continue;
        }
        const std::string owner = processes.GetPortOwner(port.Number);
        if (owner.empty()) {
            std::cout << "free\n";
            continue;
        }
        const std::string entry = processes.FindProcessByPid(owner);
        std::cout << (entry.empty() || owner == "0" ? ProcessControl::UnnamedEntry(owner) : entry) << '\n';
    }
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
        if (prompter.AnsweredNo(Launcher::kWebPortQuestion) ||
            prompter.AnsweredNo(Launcher::kDebugPortQuestion))
            std::cout << "Zorvane not started: the "
                      << (prompter.AnsweredNo(Launcher::kWebPortQuestion) ? "web server" : "debugger")
                      << " port question was answered No." << std::endl;
        else // Yes, but the system could not name the port's owner, let alone end it
            std::cout << "Zorvane not started: a port is held by a process that could not be ended."
                      << std::endl;
        return kRefused;
    case LaunchResult::InstanceFolderMissing:
    case LaunchResult::IdeNotStarted:
        return kRefused;
    case LaunchResult::IdeMissing:
        std::cout << "Zorvane is not installed" << std::endl;
        return kRefused;
    }
    return kTrouble;
}

} // namespace zorvane::cli
