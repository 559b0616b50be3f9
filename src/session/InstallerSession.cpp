/*
 * Carries the installer from start to its first showing and keeps its settings. FormCreate must
 * run first: it parses the switches, settles the settings folder and makes the settings file that
 * ReadSettings and WriteSettings need.
 */
#include "session/InstallerSession.h"

#include "common/Paths.h"
#include "session/InstallationLayout.h"

namespace zorvane {

// The log takes its folder from m_context, not from the parameter, which has been moved from by
// then; m_context must therefore stay declared before m_log.
InstallerSession::InstallerSession(ProgramContext context, LogSink* sink)
    : m_context(std::move(context)), m_log(m_context.ProgramFolder, sink)
{}

void InstallerSession::FormCreate(Folders folders)
{
    m_firstShow = true;

    // Ends in a separator, so folder names are appended to it directly.
    const std::string installDir = InstallDir();
    if (folders == Folders::Make) {
        m_log.CreateFolder(installDir + InstallationLayout::kTempFolder);
        m_log.CreateFolder(installDir + InstallationLayout::kProjectsFolder);
    }

    m_log.LogLine("userinstalldir", installDir);

    m_switches = CommandLineSwitches::Parse(m_context.Arguments);
    m_waitMode = m_switches.Wait || m_context.ShiftHeld;

    m_settingsFolder = paths::FromUtf8(installDir + InstanceFolderName());
    m_log.LogLine("ini location: ", paths::ToUtf8(m_settingsFolder));

    m_settingsFile = std::make_unique<SettingsFile>(m_settingsFolder, installDir, m_log);
    ReadSettings();
}

bool InstallerSession::FormShow()
{
    // Failures are ignored: a log that is missing or held open must not stop the showing.
    std::error_code ec;
    std::filesystem::remove(ProgramPath("xampp\\apache\\logs\\error.log"), ec);
    std::filesystem::remove(ProgramPath("xampp\\apache\\logs\\access.log"), ec);
    // True once after each FormCreate, false on later showings.
    if (!m_firstShow)
        return false;
    m_firstShow = false;
    return true;
}

void InstallerSession::ReadSettings()
{
    m_settingsFile->ReadSettings(m_settings);
    if (m_onSettingsRead)
        m_onSettingsRead();
}

void InstallerSession::WriteSettings()
{
    m_settingsFile->WriteSettings(m_settings);
}

std::filesystem::path InstallerSession::ProgramPath(std::string_view productRelative) const
{
    return paths::Join(m_context.ProgramFolder, productRelative);
}

std::string InstallerSession::InstallDir() const
{
    return paths::WithTrailingSeparator(m_context.ProgramFolder);
}

} // namespace zorvane
