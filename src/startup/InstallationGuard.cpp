/*
 * Turns each failed try for the installation lock into a Retry or Cancel question. The loop has no
 * limit of its own: it ends when the lock is handed to the caller or the user does not choose
 * Retry.
 */
#include "startup/InstallationGuard.h"

namespace zorvane {

std::string InstallationGuard::BusyText(std::int64_t holderPid)
{
    // Zero or a negative number names no process, so the text leaves it out; 4120 gives "(process
    // 4120)".
    if (holderPid <= 0)
        return "Another Zorvane installer is working on this installation.";
    return "Another Zorvane installer is working on this installation (process " + std::to_string(holderPid) +
           ").";
}

bool InstallationGuard::Hold(const std::filesystem::path& programFolder, Prompter& prompter,
                             std::optional<platform::InstallationLock>& lock)
{
    while (true) {
        auto attempt = platform::InstallationLock::Take(programFolder, false);
        switch (attempt.Result) {
        case platform::InstallationLock::State::Held:
            // Moved out because `attempt` ends with this pass of the loop.
            lock = std::move(attempt.Lock);
            return true;
        case platform::InstallationLock::State::Failed:
            if (prompter.Ask(kLockFailedQuestionId,
                             attempt.Error +
                                 "\n\nZorvane installs nothing without holding its installation. Fix "
                                 "this, then choose Retry; Cancel ends Zorvane.",
                             {PromptButton::Retry, PromptButton::Cancel}) != PromptButton::Retry)
                return false;
            // Leaves the switch, not the loop: the next pass makes a fresh attempt.
            break;
        case platform::InstallationLock::State::Busy:
            if (prompter.Ask(kBusyQuestionId, BusyText(attempt.HolderPid),
                             {PromptButton::Retry, PromptButton::Cancel}) != PromptButton::Retry)
                return false;
            break;
        }
    }
}

} // namespace zorvane
