/*
 * Checks two inputs that shape a session: the command-line switches and the service base
 * addresses. Switches are matched as whole arguments, and anything else is skipped without an
 * error. A base address is held to a strict form instead, and a bad one from the environment
 * raises an error that names the variable.
 */
#include "session/CommandLineSwitches.h"
#include "common/Errors.h"
#include "session/ProgramContext.h"

#include <gtest/gtest.h>

namespace zorvane {
namespace {

struct SwitchCase
{
    std::vector<std::string> Arguments;
    // The table below fills these by position, so their order must stay as it is.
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

// The last case also shows that a repeated switch leaves its flag on and that an unknown one does
// not disturb its neighbours.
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

TEST(ServiceBaseTest, OnlyAnHttpsBaseWithItsClosingSlashIsTaken)
{
    // Most refused entries break one rule while the rest of the address is fine. Ports 0 and 65536
    // lie just outside the valid range of 1 to 65535, and "?x=1/" shows that a closing slash does
    // not excuse a query.
    const struct
    {
        const char* Address;
        bool Taken;
    } cases[] = {
        {"https://zorvane.example/", true},
        {"https://127.0.0.1:8443/", true},
        {"https://127.0.0.1:8443/mirror/", true},
        {"https://[::1]:8443/a/b_c~d/", true},
        {"https://zorvane.example", false},        // every address is appended to it
        {"http://zorvane.example/", false},        // no plain HTTP
        {"https://zorvane.example/mirror", false}, // folder without its slash
        {"https://user@zorvane.example/", false},
        {"https://zorvane.example:0/", false},
        {"https://zorvane.example:65536/", false},
        {"https://zorvane.example:84x/", false},
        {"https://zorvane.example/?x=1/", false},
        {"https://zorvane.example/../", false},
        {"https://zorvane.example//", false},
        {"https://zorvane.example/%2e%2e/", false},
        {"https:///", false},
        {"https://-x/", false},
        {"https://[]/", false},
        {"https://zorvane example/", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProgramContext::IsServiceBase(c.Address), c.Taken) << c.Address;
}

TEST(ServiceBaseTest, ABadAddressInTheEnvironmentIsRefusedByName)
{
    ::setenv("ZORVANE_MIRROR_BASE", "http://127.0.0.1:8443/", 1);
    // The variable is set for the whole process, so it is removed after this block to keep it from
    // later tests. ADD_FAILURE covers the case where nothing is thrown.
    try {
        (void)ProgramContext::FromEnvironment("/tmp", {}, false);
        ADD_FAILURE() << "taken";
    } catch (const ZorvaneError& error) {
        // The message has to give both the variable and its value, so the user can see which
        // setting to correct.
        EXPECT_NE(std::string(error.what()).find("ZORVANE_MIRROR_BASE is \"http://127.0.0.1:8443/\""),
                  std::string::npos)
            << error.what();
    }
    ::unsetenv("ZORVANE_MIRROR_BASE");
}

} // namespace
} // namespace zorvane
