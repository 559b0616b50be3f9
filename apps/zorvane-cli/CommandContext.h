#pragma once

#include "CliPrompter.h"

#include "client/AccountActions.h"
#include "client/TDM.h"
#include "session/InstallerSession.h"
#include "session/ProcessControl.h"

namespace zorvane::cli {

// What every command works with: the session, the command line's prompter and one service client
// for the whole run.
class CommandContext
{
public:
    CommandContext(InstallerSession& session, CliPrompter& prompter, const HttpOptions& options)
        : Session(session), Prompter(prompter),
          Dm(ServiceHosts::Of(session), session.Log(), prompter, options),
          Account(session.Settings(), session.Logon(), Dm, prompter, [&session] { session.WriteSettings(); }),
          Processes(session)
    {}

    InstallerSession& Session;
    CliPrompter& Prompter;
    TDM Dm;
    AccountActions Account;
    ProcessControl Processes;
};

} // namespace zorvane::cli
