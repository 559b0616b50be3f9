#include "platform/InstallationLock.h"

#include "support/ChildProcess.h"
#include "support/HelperPrograms.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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
