#pragma once

#include "launch/LaunchView.h"
#include "session/InstallerSession.h"
#include "session/ProcessControl.h"
#include "session/Prompter.h"

#include <filesystem>
#include <string>

namespace zorvane {

enum class LaunchResult
{
    IdeStarted,            // the installer was asked to end
    PortsBlocked,          // a web server or debugger port was kept by another process
    InstanceFolderMissing, // the installer was asked to end
    IdeNotStarted,         // the IDE exists but could not be started
    IdeMissing,            // nothing to start; the installer stays open
};

// "Run Zorvane" and "Configuration": puts the server stack's folders in place, frees the
// configured ports with the user's consent, then starts the application server and the IDE.
class Launcher
{
public:
    // Prompt ids, for scripted answers.
    static constexpr const char* kWebPortQuestion = "launch.web-port";
    static constexpr const char* kDebugPortQuestion = "launch.debug-port";
    static constexpr const char* kMySqlPortQuestion = "launch.mysql-port";
    static constexpr const char* kMySqlHint = "launch.mysql-hint";
    static constexpr const char* kPortsBlockedMessage = "launch.ports-blocked";
    static constexpr const char* kFolderMissingMessage = "launch.folder-missing";
    static constexpr const char* kServerFailedMessage = "launch.server-failed";
    static constexpr const char* kIdeFailedMessage = "launch.ide-failed";
    static constexpr const char* kToolMissingMessage = "config.tool-missing";

    Launcher(InstallerSession& session, const ProcessControl& processes, Prompter& prompter,
             LaunchView& view);

    // Throws what the settings writer or the configuration tool throws; nothing is started then.
    LaunchResult BBRunClick();
    // Runs the server configuration tool and waits for it; the main window is hidden meanwhile.
    // Throws SystemError when the tool cannot be started (the window is shown again first).
    void BBConfigClick();

    // Whether the last run's port check left a web server or debugger port taken.
    bool PortsBlocked() const { return m_portsBlocked; }

private:
    enum class PortRole
    {
        Web,
        Debugger,
        MySql,
    };

    void CompletePorts();
    void PutFoldersInPlace();
    void FreePort(PortRole role, const std::string& port);
    LaunchResult StartPrograms();
    std::filesystem::path ConfigTool() const;
    std::filesystem::path InstancePath(const char* program) const;

    InstallerSession& m_session;
    const ProcessControl& m_processes;
    Prompter& m_prompter;
    LaunchView& m_view;
    bool m_portsBlocked = false;
};

} // namespace zorvane
