#include "platform/InstallationLock.h"

#include "support/ChildProcess.h"
#include "support/HelperPrograms.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace zorvane::platform {
namespace {

using State = InstallationLock::State;

TEST(InstallationLockTest, OneHolderAtATimeAndTheRefusedOneLearnsWho)
{
    test::TempFolder folder{"zorvane lock ü"};
    auto first = InstallationLock::Take(folder.Path(), false);
    ASSERT_EQ(first.Result, State::Held) << first.Error;

    // A second open of the lock file is refused, in this process as in any other.
    const auto second = InstallationLock::Take(folder.Path(), false);
    EXPECT_EQ(second.Result, State::Busy);
    EXPECT_FALSE(second.Lock);
    EXPECT_EQ(second.HolderPid, ::getpid());

    // A program started while the lock is held does not keep it after we let go.
    test::Listener started;
    first.Lock.reset();
    auto third = InstallationLock::Take(folder.Path(), false);
    EXPECT_EQ(third.Result, State::Held) << third.Error;
    EXPECT_FALSE(started.Process.HasEnded());
}

// The system drops the lock of a killed holder: nothing stale is left for the next installer.
TEST(InstallationLockTest, AKilledHolderReleasesTheLockAtOnce)
{
    test::TempFolder folder{"zorvane-lock"};
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        auto held = InstallationLock::Take(folder.Path(), false);
        const char state = held.Result == State::Held ? 'H' : 'F';
        [[maybe_unused]] const auto written = ::write(ready[1], &state, 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char state = 0;
    ASSERT_EQ(::read(ready[0], &state, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(state, 'H');

    const auto refused = InstallationLock::Take(folder.Path(), false);
    EXPECT_EQ(refused.Result, State::Busy);
    EXPECT_EQ(refused.HolderPid, holder);

    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    const auto taken = InstallationLock::Take(folder.Path(), false);
    EXPECT_EQ(taken.Result, State::Held) << taken.Error;
    EXPECT_EQ(InstallationLock::Holder(folder.Path()), ::getpid());
}

// Nobody but its owner may open the lock file, or any user could lock it and hold every install
// off: a new one is made 0600 even with an umask that lets everything through, and one that an
// earlier version left readable to all is narrowed when it is taken.
TEST(InstallationLockTest, TheLockFileIsTheOwnersAlone)
{
    const auto mode = [](const std::filesystem::path& file) {
        struct stat status
        {};
        EXPECT_EQ(::stat(file.c_str(), &status), 0);
        return status.st_mode & 07777;
    };
    test::TempFolder folder{"zorvane-lock"};
    const mode_t umaskBefore = ::umask(0);
    auto fresh = InstallationLock::Take(folder.Path(), false);
    ::umask(umaskBefore);
    ASSERT_EQ(fresh.Result, State::Held) << fresh.Error;
    EXPECT_EQ(mode(folder.Path() / InstallationLock::kFileName), 0600U);
    fresh.Lock.reset();

    test::TempFolder older{"zorvane-lock"};
    const auto left = older.Write(InstallationLock::kFileName, "4242\n");
    ::chmod(left.c_str(), 0644);
    auto taken = InstallationLock::Take(older.Path(), false);
    ASSERT_EQ(taken.Result, State::Held) << taken.Error;
    EXPECT_EQ(mode(left), 0600U);
}

// A lock file that is a link is never followed: the lock fails, with the system's reason, and
// what the link points to is left as it was.
TEST(InstallationLockTest, ALockFileThatIsALinkIsRefused)
{
    test::TempFolder folder{"zorvane-lock"};
    const auto target = folder.Write("elsewhere.txt", "somebody's");
    std::filesystem::create_symlink(target, folder.Path() / InstallationLock::kFileName);
    const auto refused = InstallationLock::Take(folder.Path(), false);
    EXPECT_EQ(refused.Result, State::Failed);
    EXPECT_NE(refused.Error.find(std::strerror(ELOOP)), std::string::npos) << refused.Error;
    EXPECT_EQ(test::ReadFile(target), "somebody's");
}

TEST(InstallationLockTest, AFolderThatCannotHoldTheFileIsAnErrorNotABusyLock)
{
    test::TempFolder folder{"zorvane-lock"};
    const auto missing = InstallationLock::Take(folder.Path() / "missing", false);
    EXPECT_EQ(missing.Result, State::Failed);
    EXPECT_NE(missing.Error.find(InstallationLock::kFileName), std::string::npos) << missing.Error;
    EXPECT_EQ(InstallationLock::Holder(folder.Path() / "missing"), 0);
}

} // namespace
} // namespace zorvane::platform
