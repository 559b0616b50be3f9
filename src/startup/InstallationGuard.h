#pragma once

#include "platform/InstallationLock.h"
#include "session/Prompter.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace zorvane {

// The window program holds its installation for its whole life, so that no second installer
// (another window, a command line run) works on the same folder meanwhile.
class InstallationGuard
{
public:
    static constexpr const char* kBusyQuestionId = "installation.busy";
    static constexpr const char* kLockFailedQuestionId = "installation.lock-failed";

    // "Another Zorvane installer is working on this installation (process N)."
    static std::string BusyText(std::int64_t holderPid);

    // Takes the lock; while another process holds it, or while it cannot be taken at all (a lock
    // file that is a link, a folder the user may not write to, a share without locks: the
    // system's reason is shown), asks Retry or Cancel. False: cancelled, and `lock` stays empty;
    // the program never runs without it.
    static bool Hold(const std::filesystem::path& programFolder, Prompter& prompter,
                     std::optional<platform::InstallationLock>& lock);
};

} // namespace zorvane
