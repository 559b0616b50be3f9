#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zorvane::platform {

// One installer at a time per installation: an exclusive lock on a file in the program folder,
// held by the system (flock, LockFileEx) for as long as the object lives. The system drops it
// when the process dies, so a kill never leaves a stale lock behind. The holder writes its
// process id into the file, where a second process reads who it is waiting for.
class InstallationLock
{
public:
    static constexpr const char* kFileName = "zorvane.lock";

    enum class State
    {
        Held,   // this object holds the lock
        Busy,   // another process (or another lock object) holds it
        Failed, // the lock file cannot be opened or locked: Error says why
    };

    struct Attempt;

    // Without `wait` the attempt returns at once; with it, it waits until the holder lets go.
    static Attempt Take(const std::filesystem::path& programFolder, bool wait);
    // The process id the holder wrote; 0 when there is none (yet) or it cannot be read.
    static std::int64_t Holder(const std::filesystem::path& programFolder);

    InstallationLock(InstallationLock&& other) noexcept;
    InstallationLock& operator=(InstallationLock&& other) noexcept;
    InstallationLock(const InstallationLock&) = delete;
    InstallationLock& operator=(const InstallationLock&) = delete;
    ~InstallationLock();

private:
    explicit InstallationLock(std::intptr_t handle) : m_handle(handle) {}
    void Release() noexcept;
    // The leading decimal digits of the holder's note; 0 without any.
    static std::int64_t PidFrom(std::string_view text);

    std::intptr_t m_handle;
};

struct InstallationLock::Attempt
{
    State Result = State::Failed;
    std::optional<InstallationLock> Lock; // set when Held
    std::int64_t HolderPid = 0;           // when Busy: who holds it, 0 when unknown
    std::string Error;                    // when Failed
};

} // namespace zorvane::platform
