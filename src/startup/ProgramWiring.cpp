/*
 * Builds and owns the session, the process control and the service client. CreateServiceClient
 * reads the session, so CreateSession must run first.
 */
#include "startup/ProgramWiring.h"

#include "client/ProxyChoice.h"
#include "client/ServiceHosts.h"

namespace zorvane {

ProgramWiring::ProgramWiring(ProgramContext context) : m_context(std::move(context)) {}

ProgramWiring::~ProgramWiring() = default;

InstallerSession& ProgramWiring::CreateSession(LogSink* sink, InstallerSession::Folders folders)
{
    m_session = std::make_unique<InstallerSession>(m_context, sink);
    m_processes = std::make_unique<ProcessControl>(*m_session);
    // Comes after both members are set, so they remain if it throws.
    m_session->FormCreate(folders);
    return *m_session;
}

TDM& ProgramWiring::CreateServiceClient(Prompter& prompter, std::function<void()> pump)
{
    // Assigns a whole new value, so no proxy or pump from an earlier call remains.
    m_http = HttpOptions{m_session->Context().CaBundle};
    m_http.Proxy = ProxyChoice::Of(*m_session);
    m_http.Pump = std::move(pump);
    m_dm = std::make_unique<TDM>(ServiceHosts::Of(*m_session), m_session->Log(), prompter, m_http);
    return *m_dm;
}

} // namespace zorvane
