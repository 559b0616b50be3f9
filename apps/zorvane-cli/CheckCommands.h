#pragma once

#include <functional>

namespace zorvane {
class InstallerSession;
class TDM;
} // namespace zorvane

namespace zorvane::cli {

class CliPrompter;

// What "check" does where the window would open another window.
struct CheckActions
{
    std::function<int()> InstallLatest;
    std::function<int()> UpdateModules;
    std::function<int()> Launch;
};

// "check": the start-up check without windows. The logon window is not opened: without an
// account the check ends with status 1.
int RunCheck(InstallerSession& session, TDM& dm, CliPrompter& prompter, const CheckActions& actions);

} // namespace zorvane::cli
