#include "startup/InstallationGuard.h"

#include "support/ScriptedPrompter.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

namespace zorvane {
namespace {

using platform::InstallationLock;

// The window program's start beside another installer: Retry takes the lock once it is free,
// Cancel ends the start, and each question names the holder.
TEST(InstallationGuardTest, RetryWaitsForTheHolderAndCancelGivesUp)
{
    test::TempFolder folder{"zorvane guard"};
    auto other = InstallationLock::Take(folder.Path(), false);
    ASSERT_EQ(other.Result, InstallationLock::State::Held);

    // Retry while the other still holds it is asked again; Cancel then gives up.
    test::ScriptedPrompter prompter;
    prompter.Answer(InstallationGuard::kBusyQuestionId, PromptButton::Retry);
    prompter.Answer(InstallationGuard::kBusyQuestionId, PromptButton::Cancel);
    std::optional<InstallationLock> lock;
    EXPECT_FALSE(InstallationGuard::Hold(folder.Path(), prompter, lock));
    EXPECT_FALSE(lock);
    ASSERT_EQ(prompter.Count(InstallationGuard::kBusyQuestionId), 2);
    EXPECT_EQ(prompter.Prompts().front().Text,
              "Another Zorvane installer is working on this installation (process " +
                  std::to_string(::getpid()) + ").");

    // The other lets go between the question and the Retry.
    struct Releasing : test::ScriptedPrompter
    {
        std::optional<InstallationLock>* Other = nullptr;
        PromptButton DoAsk(std::string_view id, const std::string& text,
                           const PromptButtons& buttons) override
        {
            Other->reset();
            return ScriptedPrompter::DoAsk(id, text, buttons);
        }
    } releasing;
    releasing.Other = &other.Lock;
    releasing.Answer(InstallationGuard::kBusyQuestionId, PromptButton::Retry);
    EXPECT_TRUE(InstallationGuard::Hold(folder.Path(), releasing, lock));
    EXPECT_TRUE(lock);
    EXPECT_EQ(releasing.Count(InstallationGuard::kBusyQuestionId), 1);
}

// A lock that cannot be taken for another reason than a holder is never run without: the system's
// reason is asked about, Cancel ends the start without the lock, Retry takes it once it is fixed.
TEST(InstallationGuardTest, ALockThatCannotBeTakenIsAskedAboutAndNeverSkipped)
{
    test::TempFolder folder{"zorvane guard"};
    const auto program = folder.Path() / "program";
    const auto lockFile = program / InstallationLock::kFileName;
    const struct
    {
        const char* What;
        int Reason;
        std::function<void()> Break;
        std::function<void()> Fix;
    } cases[] = {
        {"a lock file that is a link", ELOOP,
         [&] {
             std::filesystem::create_directories(program);
             folder.Write("elsewhere.txt", "somebody's file");
             std::filesystem::create_symlink(folder.Path() / "elsewhere.txt", lockFile);
         },
         [&] { std::filesystem::remove(lockFile); }},
        {"a folder that is not there", ENOENT, [&] { std::filesystem::remove_all(program); },
         [&] { std::filesystem::create_directories(program); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        c.Break();
        test::ScriptedPrompter prompter;
        prompter.Answer(InstallationGuard::kLockFailedQuestionId, PromptButton::Cancel);
        std::optional<InstallationLock> lock;
        EXPECT_FALSE(InstallationGuard::Hold(program, prompter, lock));
        EXPECT_FALSE(lock);
        ASSERT_EQ(prompter.Count(InstallationGuard::kLockFailedQuestionId), 1);
        const std::string& text = prompter.Prompts().front().Text;
        EXPECT_TRUE(text.starts_with("Cannot open \"" + lockFile.string() + "\": " + std::strerror(c.Reason)))
            << text;

        // Fixed while the question is up: Retry holds it.
        test::ScriptedPrompter fixing;
        fixing.Answer(InstallationGuard::kLockFailedQuestionId, PromptButton::Retry);
        fixing.SetOnQuestion(c.Fix);
        EXPECT_TRUE(InstallationGuard::Hold(program, fixing, lock));
        EXPECT_TRUE(lock);
        EXPECT_EQ(fixing.Count(InstallationGuard::kLockFailedQuestionId), 1);
        lock.reset();
    }
    EXPECT_EQ(test::ReadFile(folder.Path() / "elsewhere.txt"), "somebody's file");
}

} // namespace
} // namespace zorvane
