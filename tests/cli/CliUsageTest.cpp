#include "cli/CliFixture.h"

namespace zorvane {
namespace {

namespace fs = std::filesystem;

const std::string kCommands = "logon, logoff, recover, activate, modules, update-modules, releases, install, "
                              "ports, run, check, uninstall";

class CliUsageTest : public test::CliFixture
{};

TEST_F(CliUsageTest, WhatIsNotACommandIsNamedAndNothingIsSent)
{
    const struct
    {
        std::string arguments;
        std::string err;
    } cases[] = {
        {"instal", "Unknown command \"instal\"; the commands are: " + kCommands + "\n"},
        {"--yes", "No command given; the commands are: " + kCommands + "\n"},
        {"--frob releases", "Not understood: \"--frob\""},
        {"releases now", "not expected: now"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Run run = Cli(c.arguments);
        EXPECT_EQ(run.Status, 2);
        EXPECT_EQ(run.Out, "");
        EXPECT_NE(run.Err.find(c.err), std::string::npos) << run.Err;
    }
    EXPECT_TRUE(m_service.Commands().empty());
}

TEST_F(CliUsageTest, OnlyCommandsThatLogOnOrInstallMakeAMissingProgramFolder)
{
    m_service.Reply("verifyuser", R"({"result":"true"})");

    const fs::path file = m_io.Write("not-a-folder", "x");
    for (const std::string command : {"releases", "logon ada@example.org"}) {
        SCOPED_TRACE(command);
        const Run run = CliIn(file, command, "secret\n");
        EXPECT_EQ(run.Status, 2);
        EXPECT_EQ(run.Err, "--dir \"" + file.string() + "\" is a file, not a folder\n");
        EXPECT_EQ(test::ReadFile(file), "x");
    }

    const fs::path missing = m_io.Path() / "missing" / "zorvane";
    for (const std::string command :
         {"releases", "modules", "ports", "check", "run", "logoff", "--yes uninstall"}) {
        SCOPED_TRACE(command);
        const Run run = CliIn(missing, command);
        EXPECT_EQ(run.Status, 2);
        EXPECT_EQ(run.Out, "");
        EXPECT_NE(run.Err.find("The program folder \"" + missing.string() + "\" does not exist"),
                  std::string::npos)
            << run.Err;
        EXPECT_FALSE(fs::exists(m_io.Path() / "missing"));
    }
    EXPECT_TRUE(m_service.Commands().empty());

    const Run logon = CliIn(missing, "logon ada@example.org", "secret\n");
    EXPECT_EQ(logon.Status, 0) << logon.Err;
    EXPECT_NE(test::ReadFile(missing / "release" / "zorvane.ini").find("email=ada@example.org\r\n"),
              std::string::npos);
}

} // namespace
} // namespace zorvane
