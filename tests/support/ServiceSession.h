#pragma once

#include "client/TDM.h"
#include "session/InstallerSession.h"
#include "session/ProcessControl.h"
#include "support/FakeProcesses.h"
#include "support/ScriptedService.h"

#include <filesystem>
#include <memory>

namespace zorvane::test {

// An installer session in a program folder of the test's, created as the main window creates it,
// with its data module talking to a scripted service over HTTPS.
class ServiceSession
{
public:
    // `trustedKeys` as ZORVANE_TRUSTED_KEYS gives them; none by default.
    ServiceSession(const ScriptedService& service, Prompter& prompter,
                   const std::filesystem::path& programFolder, const std::string& trustedKeys = {});

    InstallerSession& Session() { return *m_session; }
    TDM& Dm() { return *m_dm; }
    // Process control of the program folder over a process list of the test's own (empty).
    ProcessControl& Processes() { return *m_processes; }
    FakeProcesses& Running() { return m_running; }

private:
    BufferLogSink m_sink;
    FakeProcesses m_running;
    std::unique_ptr<InstallerSession> m_session;
    std::unique_ptr<TDM> m_dm;
    std::unique_ptr<ProcessControl> m_processes;
};

} // namespace zorvane::test
