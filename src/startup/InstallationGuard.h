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

    // "Another Zorvane installer is working on this installation (process N)."
    static std::string BusyText(std::int64_t holderPid);

    // Takes the lock; while another process holds it, asks Retry or Cancel. False: cancelled.
    // A lock file that cannot be made (a folder the user may not write to) leaves `lock` empty and
    // gives true: nothing can be installed there anyway, and the installer still shows what is.
    static bool Hold(const std::filesystem::path& programFolder, Prompter& prompter,
                     std::optional<platform::InstallationLock>& lock);
};

} // namespace zorvane
