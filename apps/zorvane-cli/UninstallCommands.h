#pragma once

#include <string>

namespace zorvane {
class InstallerSession;
class TDM;
} // namespace zorvane

namespace zorvane::cli {

class CliPrompter;

// "uninstall [--remove-account] [--email EMAIL]": the uninstall window's run with its box ticked.
// The account check uses `email`, else the stored account's, and the password from standard input.
int Uninstall(InstallerSession& session, TDM& dm, CliPrompter& prompter, bool removeAccount,
              const std::string& email);

} // namespace zorvane::cli
