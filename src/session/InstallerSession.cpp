#include "session/InstallerSession.h"

#include "common/Paths.h"

namespace zorvane {

InstallerSession::InstallerSession(ProgramContext context, LogSink* sink)
    : m_context(std::move(context)), m_log(m_context.ProgramFolder, sink)
{}

void InstallerSession::FormCreate()
{
    m_firstShow = true;
    m_state.HostIndex = 0;

    m_state.InstallDir = paths::WithTrailingSeparator(m_context.ProgramFolder);
    m_state.TempDir = m_state.InstallDir + "temp";
    m_log.CreateFolder(m_state.TempDir);
    m_state.ProjectsDir = m_state.InstallDir + "projects";
    m_log.CreateFolder(m_state.ProjectsDir);

    m_log.LogLine("userinstalldir", m_state.InstallDir);

    m_state.OfferedReleases.clear();
    m_state.HostList = {m_context.PrimaryBase, m_context.MirrorBase};

    m_state.BetaMode = false;
    m_state.WaitMode = false;

    m_switches = CommandLineSwitches::Parse(m_context.Arguments);
    m_state.WaitMode = m_switches.Wait;
    m_state.BetaMode = m_switches.Beta;
    if (m_switches.Mirror)
        m_state.HostIndex = 1;

    m_settingsFolder = paths::FromUtf8(m_state.InstallDir + m_state.InstanceFolderName());
    m_log.LogLine("ini location: ", paths::ToUtf8(m_settingsFolder));

    if (m_context.ShiftHeld)
        m_state.WaitMode = true;

    m_settings = std::make_unique<SettingsFile>(m_settingsFolder, m_log);
    ReadSettings();
}

bool InstallerSession::FormShow()
{
    std::error_code ec;
    std::filesystem::remove(ProgramPath("xampp\\apache\\logs\\error.log"), ec);
    std::filesystem::remove(ProgramPath("xampp\\apache\\logs\\access.log"), ec);
    if (!m_firstShow)
        return false;
    m_firstShow = false;
    return true;
}

void InstallerSession::FormDestroy()
{
    m_state.OfferedReleases.clear();
    m_state.HostList.clear();
}

void InstallerSession::ReadSettings()
{
    m_settings->ReadSettings(m_state);
    if (m_onSettingsRead)
        m_onSettingsRead();
}

void InstallerSession::WriteSettings()
{
    m_settings->WriteSettings(m_state);
}

std::filesystem::path InstallerSession::ProgramPath(std::string_view productRelative) const
{
    return paths::Join(m_context.ProgramFolder, productRelative);
}

std::string InstallerSession::HostLabel() const
{
    return m_state.HostIndex != 0 ? "host: Mirror" : "host: Zorvane";
}

} // namespace zorvane
