#include "startup/InstallationGuard.h"

#include "support/ScriptedPrompter.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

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

    // A folder where no lock file can be made asks nothing: there is nothing to install into.
    test::ScriptedPrompter silent;
    std::optional<InstallationLock> none;
    EXPECT_TRUE(InstallationGuard::Hold(folder.Path() / "missing", silent, none));
    EXPECT_FALSE(none);
    EXPECT_TRUE(silent.Prompts().empty());
}

} // namespace
} // namespace zorvane
