/*
 * Parses argument lists from a table and compares the four resulting flags. A switch counts only
 * as a whole argument with a single leading slash, in any ASCII case, while repeated and unknown
 * arguments change nothing.
 */
#include "shell/CommandLineSwitches.h"

#include <gtest/gtest.h>

namespace zorvane {
namespace {

// Rows are filled by position, so the flags must stay in the order Wait, Beta, ShowLog, Mirror:
// {"/beta"} is followed by false, true, false, false. Swapping two members would still compile and
// silently change what the rows expect.
struct SwitchCase
{
    std::vector<std::string> Arguments;
    bool Wait, Beta, ShowLog, Mirror;
};

class SwitchTest : public ::testing::TestWithParam<SwitchCase>
{};

TEST_P(SwitchTest, ParsesWholeArgumentsIgnoringAsciiCase)
{
    const auto& c = GetParam();
    const auto s = CommandLineSwitches::Parse(c.Arguments);
    EXPECT_EQ(s.Wait, c.Wait);
    EXPECT_EQ(s.Beta, c.Beta);
    EXPECT_EQ(s.ShowLog, c.ShowLog);
    EXPECT_EQ(s.Mirror, c.Mirror);
}

INSTANTIATE_TEST_SUITE_P(
    Switches, SwitchTest,
    ::testing::Values(
        SwitchCase{{}, false, false, false, false}, SwitchCase{{"/wait"}, true, false, false, false},
        SwitchCase{{"/beta"}, false, true, false, false}, SwitchCase{{"/showlog"}, false, false, true, false},
        SwitchCase{{"/mirror"}, false, false, false, true}, SwitchCase{{"/WAIT"}, true, false, false, false},
        SwitchCase{{"/BETA", "/MiRrOr"}, false, true, false, true},
        // near misses are ignored silently
        SwitchCase{{"-wait", "wait", "/waits", " /wait", "/wait ", "/beta2", "//beta", ""},
                   false,
                   false,
                   false,
                   false},
        SwitchCase{{"/showlog", "/wait", "/wait", "/beta", "/mirror", "/unknown"}, true, true, true, true}));

} // namespace
} // namespace zorvane
