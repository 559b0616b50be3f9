#include "platform/TWinProcesses.h"
#include "support/ChildProcess.h"
#include "support/HelperPrograms.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <set>

namespace zorvane::platform {
namespace {

TEST(TWinProcessesTest, RefreshListsRunningProcessesOnceEachWithPathAndName)
{
    test::ChildProcess listener(test::ListenerProgram());
    ASSERT_FALSE(listener.ReadLine().empty());

    TWinProcesses processes;
    processes.Refresh();
    ASSERT_GT(processes.Count(), 1);
    std::set<int> seen;
    for (int i = 0; i < processes.Count(); ++i)
        EXPECT_TRUE(seen.insert(processes.Items(i).Pid()).second) << "pid listed twice";

    const int own = processes.IndexOfPid(::getpid());
    ASSERT_GE(own, 0);
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(processes.Items(own).ExePath(), self.string());
    EXPECT_EQ(processes.Items(own).Name(), self.filename().string());
    EXPECT_EQ(processes.Items(own).DisplayText(), self.string());
    EXPECT_EQ(processes.Key(own), std::to_string(::getpid()) + "=" + self.filename().string());

    // Names longer than the kernel's 15-character "comm" come out whole.
    const int child = processes.IndexOfPid(listener.Pid());
    ASSERT_GE(child, 0);
    EXPECT_EQ(processes.Items(child).Name(), "zorvane_test_listener");
}

TEST(TWinProcessesTest, AddOrFindKeepsOneObjectPerPid)
{
    TWinProcesses processes;
    EXPECT_EQ(processes.IndexOfPid(::getpid()), -1);
    EXPECT_EQ(processes.AddOrFind(::getpid(), "first"), 0);
    EXPECT_EQ(processes.AddOrFind(::getpid(), "second"), 0);
    EXPECT_EQ(processes.Items(0).Name(), "first");
    EXPECT_FALSE(processes.Items(0).ExePath().empty());

    // A pid that does not run: no path, so the name is what is shown.
    EXPECT_EQ(processes.AddOrFind(0, "Idle"), 1);
    EXPECT_EQ(processes.Items(1).DisplayText(), "Idle");
    EXPECT_EQ(processes.Count(), 2);

    processes.Clear();
    EXPECT_EQ(processes.Count(), 0);
    EXPECT_EQ(processes.IndexOfPid(0), -1);
}

} // namespace
} // namespace zorvane::platform

#include <sys/wait.h>

#include <fstream>

namespace zorvane::platform {
namespace {

// A process that has ended but is not collected yet (on some systems its new parent takes its
// time) is not running: it must not count as, say, a running IDE.
TEST(TWinProcessesTest, EndedProcessesAreNotListed)
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ASSERT_GT(child, 0);
    ASSERT_TRUE(test::WaitUntil([&] {
        std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const auto close = text.rfind(')');
        return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
    }));
    TWinProcesses processes;
    processes.Refresh();
    EXPECT_EQ(processes.IndexOfPid(child), -1);
    ::waitpid(child, nullptr, 0);
}

} // namespace
} // namespace zorvane::platform
