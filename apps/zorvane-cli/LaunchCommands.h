#pragma once

namespace zorvane {
class InstallerSession;
} // namespace zorvane

namespace zorvane::cli {

class CliPrompter;

// "ports": each configured port and who listens on it.
int ShowPorts(InstallerSession& session);
// "run": the launch of the IDE, questions answered by the command line.
int RunLaunch(InstallerSession& session, CliPrompter& prompter);

} // namespace zorvane::cli
