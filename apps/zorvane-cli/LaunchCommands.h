#pragma once

namespace zorvane {
class InstallerSession;
class Prompter;
} // namespace zorvane

namespace zorvane::cli {

// "ports": each configured port and who listens on it.
int ShowPorts(InstallerSession& session);
// "run": the launch of the IDE, questions answered by the command line.
int RunLaunch(InstallerSession& session, Prompter& prompter);

} // namespace zorvane::cli
