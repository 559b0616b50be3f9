#pragma once

#include "session/CommandLineSwitches.h"
#include "session/EventLog.h"
#include "session/InstallerState.h"
#include "session/ProgramContext.h"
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

    // Fixes InstallerState from the program folder, the command line and the settings file.
    void FormCreate();
    // Clears the web server's logs. True exactly once: on the first show, when the start-up
    // check must be queued.
    bool FormShow();
    void FormDestroy();

    void ReadSettings();
    void WriteSettings();
    // Called after every settings read: the main window shows the service base address then.
    void SetOnSettingsRead(std::function<void()> onRead) { m_onSettingsRead = std::move(onRead); }

    InstallerState& State() { return m_state; }
    const InstallerState& State() const { return m_state; }
    EventLog& Log() { return m_log; }
    const ProgramContext& Context() const { return m_context; }
    const CommandLineSwitches& Switches() const { return m_switches; }

    const std::filesystem::path& ProgramFolder() const { return m_context.ProgramFolder; }
    // Program folder + "release" or "beta".
    const std::filesystem::path& SettingsFolder() const { return m_settingsFolder; }
    std::filesystem::path InstanceFolder() const { return m_settingsFolder; }
    // A product-relative path ("xampp\php") below the program folder.
    std::filesystem::path ProgramPath(std::string_view productRelative) const;

    // "host: Mirror" when the mirror is in use, else "host: Zorvane".
    std::string HostLabel() const;

private:
    ProgramContext m_context;
    EventLog m_log;
    InstallerState m_state;
    CommandLineSwitches m_switches;
    std::filesystem::path m_settingsFolder;
    std::unique_ptr<SettingsFile> m_settings;
    bool m_firstShow = true;
    std::function<void()> m_onSettingsRead;
};

} // namespace zorvane
