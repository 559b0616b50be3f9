#pragma once

#include "session/CommandLineSwitches.h"
#include "session/EventLog.h"
#include "session/InstallationLayout.h"
#include "session/LogonState.h"
#include "session/PreReleaseChoice.h"
#include "session/ProgramContext.h"
#include "session/Settings.h"
#include "session/SettingsFile.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace zorvane {

// The main window's state without the window: what its creation fixes, what its first show
// queues, and the settings file it reads and writes. The windowed program and the command
// line each own one.
class InstallerSession
{
public:
    InstallerSession(ProgramContext context, LogSink* sink);

    enum class Folders
    {
        Make,  // "temp" and "projects" are made, as the window does at every start
        Leave, // nothing is made: a command that only reads
    };
    // Fixes the folders and switches from the program folder and the command line, then reads
    // the settings file.
    void FormCreate(Folders folders = Folders::Make);
    // Clears the web server's logs. True exactly once: on the first show, when the start-up
    // check must be queued.
    bool FormShow();

    void ReadSettings();
    void WriteSettings();
    // Called after every settings read: the main window shows the service base address then.
    void SetOnSettingsRead(std::function<void()> onRead) { m_onSettingsRead = std::move(onRead); }

    zorvane::Settings& Settings() { return m_settings; }
    const zorvane::Settings& Settings() const { return m_settings; }
    LogonState& Logon() { return m_logon; }
    const LogonState& Logon() const { return m_logon; }
    PreReleaseChoice& PreReleases() { return m_preReleases; }
    const PreReleaseChoice& PreReleases() const { return m_preReleases; }
    EventLog& Log() { return m_log; }
    const ProgramContext& Context() const { return m_context; }
    const CommandLineSwitches& Switches() const { return m_switches; }

    const std::filesystem::path& ProgramFolder() const { return m_context.ProgramFolder; }
    // Program folder + "release" or "beta".
    const std::filesystem::path& SettingsFolder() const { return m_settingsFolder; }
    std::filesystem::path InstanceFolder() const { return m_settingsFolder; }
    // A product-relative path ("xampp\php") below the program folder.
    std::filesystem::path ProgramPath(std::string_view productRelative) const;

    // The program folder with a trailing separator.
    std::string InstallDir() const;
    // The beta switch, fixed at FormCreate.
    bool BetaMode() const { return m_switches.Beta; }
    // "release", or "beta" with the beta switch.
    std::string InstanceFolderName() const
    {
        return BetaMode() ? InstallationLayout::kBetaInstance : InstallationLayout::kReleaseInstance;
    }

    // Wait for the user instead of launching at the end of the start-up check: asked for on the
    // command line or with Shift at the start, or set by a check that wants a release chosen.
    // It stays set for the rest of the run.
    bool WaitMode() const { return m_waitMode; }
    void SetWaitMode() { m_waitMode = true; }

private:
    ProgramContext m_context;
    EventLog m_log;
    zorvane::Settings m_settings;
    LogonState m_logon;
    PreReleaseChoice m_preReleases;
    bool m_waitMode = false;
    CommandLineSwitches m_switches;
    std::filesystem::path m_settingsFolder;
    std::unique_ptr<SettingsFile> m_settingsFile;
    bool m_firstShow = true;
    std::function<void()> m_onSettingsRead;
};

} // namespace zorvane
