/*
 * Exercises the handling of files another program holds open. Run repeats an operation that fails
 * as busy, first quietly with growing pauses and then by asking the user, and it hands any other
 * error straight back. Resolve asks about a file that a callback names. The fixture replaces the
 * pauses, the prompter and the search for the holding program, so nothing really waits or locks a
 * file.
 */
#include "session/FileInUse.h"
#include "support/ScriptedPrompter.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace zorvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::error_code Busy()
{
    return {EBUSY, std::generic_category()};
}

struct Fixture
{
    test::ScriptedPrompter prompter;
    std::vector<std::chrono::milliseconds> waits;
    // Declared last because it uses the prompter and waits above. Pauses are recorded, not slept.
    FileInUse inUse{prompter, [this](std::chrono::milliseconds pause) { waits.push_back(pause); },
                    [](const fs::path&) {
                        return std::vector<platform::FileHolder>{{42, "zorvaneserver.exe"}};
                    }};
};

// Quiet retries with a growing pause first; the user is asked only when they do not help, and
// Retry starts another round.
TEST(FileInUseTest, RetriesQuietlyThenAsksUntilCancelled)
{
    struct Case
    {
        int busyAttempts; // the operation fails as in use this many times, then succeeds
        std::vector<PromptButton> answers;
        bool succeeds;
        std::size_t questions;
    };
    // A round is one try and four retries. With 3 busy attempts the fourth succeeds unasked; with
    // 5 the whole round fails, one question is asked, and the sixth attempt after Retry succeeds.
    // With 100 the second round fails too, and Cancel ends it with the error.
    const Case cases[] = {
        {0, {}, true, 0},
        {3, {}, true, 0},
        {5, {PromptButton::Retry}, true, 1},
        {100, {PromptButton::Retry, PromptButton::Cancel}, false, 2},
    };
    for (const auto& c : cases) {
        Fixture f;
        for (const auto answer : c.answers)
            f.prompter.Answer(FileInUse::kQuestionId, answer);
        int attempts = 0;
        const auto error = f.inUse.Run(FileInUse::Action::Replace, "/inst/xampp/php/php.exe", [&] {
            return ++attempts <= c.busyAttempts ? Busy() : std::error_code();
        });
        EXPECT_EQ(!error, c.succeeds) << c.busyAttempts;
        EXPECT_EQ(static_cast<std::size_t>(f.prompter.Count(FileInUse::kQuestionId)), c.questions);
        // With 3 busy attempts there are only three pauses, so reading four would run past the
        // end.
        if (c.busyAttempts >= 4) {
            EXPECT_EQ(std::vector(f.waits.begin(), f.waits.begin() + 4),
                      (std::vector<std::chrono::milliseconds>{100ms, 200ms, 400ms, 800ms}));
        }
    }
}

TEST(FileInUseTest, AnotherFailureIsNotRetried)
{
    Fixture f;
    int attempts = 0;
    const auto error = f.inUse.Run(FileInUse::Action::Replace, "/inst/a", [&] {
        // A full disk is not a busy file, so the single call's error comes back unchanged.
        ++attempts;
        return std::make_error_code(std::errc::no_space_on_device);
    });
    EXPECT_EQ(error, std::errc::no_space_on_device);
    EXPECT_EQ(attempts, 1);
    EXPECT_TRUE(f.waits.empty());
}

TEST(FileInUseTest, TheQuestionNamesTheFileAndTheProgramHoldingIt)
{
    Fixture f;
    f.prompter.Answer(FileInUse::kQuestionId, PromptButton::Cancel);
    // The callback names the same busy file whenever it is asked, so only the user's Cancel ends
    // this, with false.
    EXPECT_FALSE(
        f.inUse.Resolve(FileInUse::Action::Delete, [] { return fs::path("/inst/release/ide.exe"); }));
    ASSERT_EQ(f.prompter.Prompts().size(), 1U);
    EXPECT_EQ(f.prompter.Prompts()[0].Text,
              "The file \"/inst/release/ide.exe\" is in use by zorvaneserver.exe (process 42) and cannot be "
              "deleted. Close that program, then choose Retry; Cancel stops the uninstall before anything is "
              "deleted.");

    test::ScriptedPrompter prompter;
    prompter.Answer(FileInUse::kQuestionId, PromptButton::Cancel);
    // With no holder found, the text falls back to "another program". Its ending depends on the
    // action: Replace speaks of the installation, Delete of the uninstall.
    FileInUse unknown(prompter, {}, [](const fs::path&) { return std::vector<platform::FileHolder>{}; });
    EXPECT_FALSE(unknown.Resolve(FileInUse::Action::Replace, [] { return fs::path("/inst/a"); }));
    EXPECT_EQ(prompter.Prompts()[0].Text,
              "The file \"/inst/a\" is in use by another program and cannot be replaced. Close that program, "
              "then choose Retry; Cancel leaves the installation as it was.");
}

} // namespace
} // namespace zorvane
