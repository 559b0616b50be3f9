#include "platform/ProgramStart.h"
#include "common/Errors.h"
#include "support/HelperPrograms.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace zorvane::platform {
namespace {

namespace fs = std::filesystem;

TEST(ProgramStartTest, RunAndWaitPassesArgumentsUnchangedAndGivesTheExitCode)
{
    test::TempFolder folder("zorvane run wait");
    const auto tool = test::InstallStandIn(folder.Path() / "bin" / "tool");
    const fs::path work = folder.Path() / "work dir";
    fs::create_directories(work);

    // No shell: blanks, quotes and shell characters arrive as they were given.
    const std::vector<std::string> args{"/f", "C:\\a b\\zorvaneide.exe", "$HOME;\"x\"", "", "--exit=3"};
    EXPECT_EQ(RunAndWait(tool, args, work), 3);

    const auto starts = test::ReadStarts(work);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].Program, "tool");
    // The temporary path may itself go through a link, so the expected folder is resolved before
    // comparing.
    EXPECT_EQ(starts[0].WorkingFolder, fs::canonical(work).string());
    EXPECT_EQ(starts[0].Arguments, args);
}

TEST(ProgramStartTest, RunAndWaitRaisesWhenTheProgramCannotStart)
{
    test::TempFolder folder;
    const auto notExecutable = folder.Write("tool", "#!/bin/sh\n");
    EXPECT_THROW(RunAndWait(notExecutable, {}, folder.Path()), SystemError);
    EXPECT_THROW(RunAndWait(folder.Path() / "missing", {}, folder.Path()), SystemError);
}

TEST(ProgramStartTest, StartDetachedProgramRunsInItsOwnSessionAndLeavesNoChild)
{
    test::TempFolder folder("zorvane detached");
    const auto ide = test::InstallStandIn(folder.Path() / "release" / "zorvaneide");

    ASSERT_TRUE(StartDetached(ide, {"/ver-9.4"}, ide.parent_path()));
    // Nothing of it is left for the installer to collect: no zombie, ever.
    errno = 0;
    // With WNOHANG, waitpid gives 0 while a child is still running and -1 with ECHILD only when
    // there is none at all. The check thus rules out a live direct child as well as a zombie.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);

    // StartDetached does not wait for the program, so its record may appear only after the call
    // has returned.
    const auto starts = test::WaitForStarts(ide.parent_path(), 1);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].WorkingFolder, fs::canonical(ide.parent_path()).string());
    EXPECT_EQ(starts[0].Arguments, std::vector<std::string>{"/ver-9.4"});
    EXPECT_NE(starts[0].Session, std::to_string(::getsid(0)));
}

TEST(ProgramStartTest, StartedProgramsHoldNoneOfTheInstallersStandardFiles)
{
    // Whoever reads the installer's output through a pipe sees its end when the installer ends,
    // not when the IDE does.
    test::TempFolder folder("zorvane stdio");
    const auto tool = test::InstallStandIn(folder.Path() / "tool");
    for (const bool detached : {true, false}) {
        SCOPED_TRACE(detached ? "detached" : "waited for");
        // Without this the second round could pass on the file left by the first.
        fs::remove(folder.Path() / "stdio.txt");
        if (detached)
            ASSERT_TRUE(StartDetached(tool, {"--stdio"}, folder.Path()));
        else
            ASSERT_EQ(RunAndWait(tool, {"--stdio"}, folder.Path()), 0);
        // Three lines of "/dev/null" and a newline are 3 * 10 = 30 bytes. Waiting for the size,
        // not just the file, avoids reading it half written.
        ASSERT_TRUE(
            test::WaitUntil([&] { return test::ReadFile(folder.Path() / "stdio.txt").size() >= 30; }));
        EXPECT_EQ(test::ReadFile(folder.Path() / "stdio.txt"), "/dev/null\n/dev/null\n/dev/null\n");
    }
}

TEST(ProgramStartTest, StartDetachedReportsWhatCannotStart)
{
    test::TempFolder folder;
    const auto notExecutable = folder.Write("zorvaneide", "data");
    const auto program = test::InstallStandIn(folder.Path() / "zorvaneserver");
    EXPECT_FALSE(StartDetached(folder.Path() / "missing", {}, folder.Path()));
    EXPECT_FALSE(StartDetached(notExecutable, {}, folder.Path()));
    // The program itself can start here, so the missing working folder is the only reason for the
    // refusal.
    EXPECT_FALSE(StartDetached(program, {}, folder.Path() / "no such folder"));
    EXPECT_FALSE(fs::exists(folder.Path() / "started.txt"));
}

} // namespace
} // namespace zorvane::platform
