#pragma once

#include "platform/FilesInUse.h"
#include "session/Prompter.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace zorvane {

// On Windows a file that another program holds open (the application server, a virus scanner,
// an editor) cannot be replaced or deleted until that program lets go. A few quiet retries cover
// a scanner's glance; then the user is asked, with the file and, where the system can tell, the
// program named, to close it and retry, or to cancel.
class FileInUse
{
public:
    enum class Action
    {
        Replace,
        Delete,
    };
    using Wait = std::function<void(std::chrono::milliseconds)>;
    using Holders = std::function<std::vector<platform::FileHolder>(const std::filesystem::path&)>;

    static constexpr const char* kQuestionId = "file.in-use";

    // `wait` pauses between the retries (a window keeps its events flowing meanwhile).
    FileInUse(Prompter& prompter, Wait wait, Holders holders = platform::FileHolders);

    // Runs `attempt` until it gives nothing (done, or failed for another reason), retrying while it
    // names a file in use; false when the user cancelled.
    bool Resolve(Action action, const std::function<std::optional<std::filesystem::path>()>& attempt);
    // The same for one operation on `file`: its last error, an in-use one when the user cancelled.
    std::error_code Run(Action action, const std::filesystem::path& file,
                        const std::function<std::error_code()>& operation);

    // "NAME (process N), ..." for the programs that hold the file; empty when none is known.
    std::string HolderNames(const std::filesystem::path& file) const;
    // "; it is in use by NAME (process N)" to follow an error, or empty.
    std::string HeldBy(const std::filesystem::path& file) const;
    std::string Question(Action action, const std::filesystem::path& file) const;

private:
    Prompter& m_prompter;
    Wait m_wait;
    Holders m_holders;
};

} // namespace zorvane
