#include "launch/Launcher.h"

#include "common/Paths.h"
#include "platform/FileTree.h"
#include "platform/ProgramStart.h"
#include "session/InstallationLayout.h"
#include "session/ProgramContext.h"

namespace zorvane {

namespace fs = std::filesystem;

namespace {

// The process's file name as the question shows it: the entry after its last separator.
std::string NameOfEntry(const std::string& entry)
{
    const auto separator = entry.find_last_of("\\/:");
    return separator == std::string::npos ? entry : entry.substr(separator + 1);
}

using paths::EntryExists;

} // namespace

Launcher::Launcher(InstallerSession& session, const ProcessControl& processes, Prompter& prompter,
                   LaunchView& view)
    : m_session(session), m_processes(processes), m_prompter(prompter), m_view(view)
{}

LaunchResult Launcher::BBRunClick()
{
    Settings& settings = m_session.Settings();
    CompletePorts();
    m_session.WriteSettings();

    if (settings.ParkedPhpFolder.empty() && EntryExists(ConfigTool())) {
        BBConfigClick();
        m_session.ReadSettings(); // the tool may have changed them
    }
    PutFoldersInPlace();

    // The flag describes this check only: a port freed since an earlier refusal no longer
    // blocks the launch.
    m_portsBlocked = false;
    FreePort(PortRole::Web, settings.WebPort);
    FreePort(PortRole::Debugger, settings.DebugPort);
    if (settings.UseLocalMySql)
        FreePort(PortRole::MySql, settings.MySqlPort);
    if (m_portsBlocked) {
        m_prompter.Inform(kPortsBlockedMessage, "Zorvane cannot start due to lack of access to one or more "
                                                "configured ports. Please correct and try again.");
        return LaunchResult::PortsBlocked;
    }
    return StartPrograms();
}

void Launcher::BBConfigClick()
{
    m_view.HideMainWindow();
    const fs::path tool = ConfigTool();
    if (!EntryExists(tool)) {
        m_prompter.Inform(kToolMissingMessage, "Function not found (not yet installed)");
        m_view.ShowMainWindow();
        return;
    }
    try {
        platform::RunAndWait(tool, {"/f", paths::ToUtf8(InstancePath(InstallationLayout::kIdeProgram))},
                             m_session.ProgramFolder());
    } catch (...) {
        m_view.ShowMainWindow();
        throw;
    }
    m_view.ShowMainWindow();
}

void Launcher::CompletePorts()
{
    Settings& settings = m_session.Settings();
    if (settings.WebPort.empty())
        settings.WebPort = "8010";
    if (settings.DebugPort.empty())
        settings.DebugPort = "9000";
    if (settings.MySqlPort.empty())
        settings.MySqlPort = "3307";
}

// Failures are passed over: the launch goes on with whatever folders exist.
void Launcher::PutFoldersInPlace()
{
    std::error_code ec;
    const std::string& parked = m_session.Settings().ParkedPhpFolder;
    if (!parked.empty())
        fs::rename(m_session.ProgramPath(InstallationLayout::InXampp(parked)),
                   m_session.ProgramPath(InstallationLayout::InXampp(InstallationLayout::kPhpFolder)), ec);

    // An installation delivers a newer extension library beside the one in use.
    const fs::path newer = m_session.ProgramPath("xampp\\htdocs\\_libs\\_extlib4");
    const fs::path inUse = m_session.ProgramPath("xampp\\htdocs\\_libs\\_extlib");
    if (!fs::is_directory(newer, ec))
        return;
    if (EntryExists(inUse))
        platform::DeleteTree(inUse, false);
    fs::rename(newer, inUse, ec);
}

void Launcher::FreePort(PortRole role, const std::string& port)
{
    // Each round asks again, also when the process could not be ended: the user leaves the
    // loop with No, never the loop by itself.
    for (std::string owner = m_processes.GetPortOwner(port); !owner.empty();
         owner = m_processes.GetPortOwner(port)) {
        std::string entry = m_processes.FindProcessByPid(owner);
        std::string name = NameOfEntry(entry);
        // The system may name no program for the listener (another user's socket; under Wine any
        // socket): the question says so instead of naming nobody. Owner 0 is never a real
        // process, even where the system lists a process 0 (Windows' idle process).
        const bool unnamed = entry.empty() || owner == "0";
        if (unnamed) {
            entry = ProcessControl::UnnamedEntry(owner);
            name = "with ID " + owner;
        }
        std::string question = "Port " + port + " is in use by process " + entry;
        const char* id = kWebPortQuestion;
        switch (role) {
        case PortRole::Web:
            question += "\n. Do you wish to abort process " + name + "?";
            break;
        case PortRole::Debugger:
            id = kDebugPortQuestion;
            question += "\n. Do you wish to abort this process " + name + "?";
            break;
        case PortRole::MySql:
            id = kMySqlPortQuestion;
            question += ". Do you wish to abort this process " + name + "?";
            break;
        }
        if (m_prompter.Ask(id, question, {PromptButton::Yes, PromptButton::No}) == PromptButton::Yes) {
            // A listener that cannot be named cannot be ended either (owner 0 is nobody to end, an
            // unlisted one is out of reach): asking again would ask for ever, so that counts as No.
            const int pid = ProcessControl::ProcessIdOfEntry(entry);
            const bool ended = !(unnamed && pid == 0) && m_processes.KillProcess(pid);
            if (ended || !unnamed)
                continue;
        }
        if (role == PortRole::MySql)
            m_prompter.Inform(kMySqlHint,
                              "If you have another MySQL instance running, then disable MySQL in the IDE "
                              "preferences, or change MySQL port.");
        else
            m_portsBlocked = true;
        return;
    }
}

// The installer's own working folder stays as it is: both programs get the instance folder as
// theirs when they start.
LaunchResult Launcher::StartPrograms()
{
    const fs::path folder = m_session.InstanceFolder();
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        m_prompter.Inform(kFolderMissingMessage, "Directory " +
                                                     paths::WithoutTrailingSeparator(paths::ToUtf8(folder)) +
                                                     " not found.");
        m_view.EndInstaller();
        return LaunchResult::InstanceFolderMissing;
    }

    const fs::path server = InstancePath(InstallationLayout::kServerProgram);
    if (EntryExists(server) && !platform::StartDetached(server, {}, folder))
        m_prompter.Inform(kServerFailedMessage, "Application server could not be started");

    const fs::path ide = InstancePath(InstallationLayout::kIdeProgram);
    if (!EntryExists(ide))
        return LaunchResult::IdeMissing;
    if (!platform::StartDetached(ide, {kIdeVersionArgument}, folder)) {
        m_prompter.Inform(kIdeFailedMessage, "could not start " + paths::ToUtf8(ide));
        return LaunchResult::IdeNotStarted;
    }
    m_view.EndInstaller();
    return LaunchResult::IdeStarted;
}

fs::path Launcher::ConfigTool() const
{
    return m_session.ProgramPath(
        InstallationLayout::InXampp(paths::ExecutableName(InstallationLayout::kConfigTool)));
}

fs::path Launcher::InstancePath(const char* program) const
{
    return m_session.InstanceFolder() / paths::ExecutableName(program);
}

} // namespace zorvane
