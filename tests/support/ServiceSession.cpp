#include "support/ServiceSession.h"

namespace zorvane::test {

ServiceSession::ServiceSession(const ScriptedService& service, Prompter& prompter,
                               const std::filesystem::path& programFolder, const std::string& trustedKeys)
{
    ProgramContext context;
    context.ProgramFolder = programFolder;
    context.PrimaryBase = service.Base();
    context.MirrorBase = service.Base("/mirror/");
    context.TrustedKeys = trustedKeys;
    m_session = std::make_unique<InstallerSession>(context, &m_sink);
    m_session->FormCreate();
    m_dm = std::make_unique<TDM>(ServiceHosts::Of(*m_session), m_session->Log(), prompter,
                                 HttpOptions{service.CaFile().string()});
    m_processes = std::make_unique<ProcessControl>(programFolder, m_running);
}

} // namespace zorvane::test
