#pragma once

#include "CliPrompter.h"

#include "client/AccountActions.h"
#include "client/TDM.h"
#include "session/InstallerSession.h"
#include "startup/ProgramWiring.h"

namespace zorvane::cli {

// What every command works with: what the program's wiring made (the session, one service client
// and the process control for the whole run) and the command line's prompter.
class CommandContext
{
public:
    CommandContext(ProgramWiring& wiring, CliPrompter& prompter)
        : Session(wiring.Session()), Prompter(prompter), Dm(wiring.Dm()),
          Account(Session.Settings(), Session.Logon(), Dm, prompter,
                  [&session = Session] { session.WriteSettings(); }),
          Processes(wiring.Processes())
    {}

    InstallerSession& Session;
    CliPrompter& Prompter;
    TDM& Dm;
    AccountActions Account;
    ProcessControl& Processes;
};

} // namespace zorvane::cli
