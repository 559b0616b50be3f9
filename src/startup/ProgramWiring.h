#pragma once

#include "client/HttpClient.h"
#include "client/TDM.h"
#include "session/InstallerSession.h"
#include "session/ProcessControl.h"
#include "session/ProgramContext.h"

#include <functional>
#include <memory>

namespace zorvane {

class LogSink;
class Prompter;

// What the program is made of, made here for the whole run and in this order: the session, whose
// creation reads the settings file, and the process control over its folder; then the service
// client, whose hosts and proxy come from those settings. The window program and the command line
// each own one; the windows and commands only use what it made. The package pipeline is built
// per window and command (PackagePipeline), over this service client.
class ProgramWiring
{
public:
    explicit ProgramWiring(ProgramContext context);
    ProgramWiring(const ProgramWiring&) = delete;
    ProgramWiring& operator=(const ProgramWiring&) = delete;
    ~ProgramWiring();

    // The session, its tagged lines going to `sink`, and its creation: folders, switches and
    // settings. The session and the process control exist even when the creation throws.
    InstallerSession& CreateSession(LogSink* sink,
                                    InstallerSession::Folders folders = InstallerSession::Folders::Make);
    // The service client with the session's CA file and proxy; it asks through `prompter`, and
    // `pump` runs while it waits (the window's repaints, the command line's stop check).
    TDM& CreateServiceClient(Prompter& prompter, std::function<void()> pump);

    InstallerSession& Session() { return *m_session; }
    ProcessControl& Processes() { return *m_processes; }
    bool HasServiceClient() const { return m_dm != nullptr; }
    TDM& Dm() { return *m_dm; }
    const HttpOptions& Http() const { return m_http; }

private:
    ProgramContext m_context;
    std::unique_ptr<InstallerSession> m_session;
    std::unique_ptr<ProcessControl> m_processes;
    HttpOptions m_http;
    std::unique_ptr<TDM> m_dm;
};

} // namespace zorvane
