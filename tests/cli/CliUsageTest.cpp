/*
 * Checks the command line itself: which arguments are refused, where options may stand, what the
 * help says and which commands may create the program folder. The runs go through the fixture's
 * Cli, or through CliIn where a test names the folder. Next to exit status and output, the tests
 * look at the list of commands the scripted service received. An empty list shows that a refusal
 * came before anything was sent.
 */
#include "cli/CliFixture.h"

namespace zorvane {
namespace {

namespace fs = std::filesystem;

// The order and the commas count: the error texts are compared with this list and the line break
// right after it, so a new command must be added here at the same place.
const std::string kCommands = "logon, logoff, recover, activate, modules, update-modules, releases, install, "
                              "ports, run, check, uninstall, help";

class CliUsageTest : public test::CliFixture
{};

TEST_F(CliUsageTest, WhatIsNotACommandIsNamedAndNothingIsSent)
{
    // A misspelt command, a missing one, an unknown option and a surplus word after a valid
    // command.
    const struct
    {
        std::string arguments;
        std::string err;
    } cases[] = {
        {"instal", "Unknown command \"instal\"; the commands are: " + kCommands + "\n"},
        {"--yes", "No command given; the commands are: " + kCommands + "\n"},
        {"--frob releases", "Not understood: \"--frob\""},
        {"releases now", "Not understood: \"now\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Run run = Cli(c.arguments);
        EXPECT_EQ(run.Status, 2);
        // Usage errors leave standard output empty, so a script that reads it never takes an error
        // for a result.
        EXPECT_EQ(run.Out, "");
        EXPECT_NE(run.Err.find(c.err), std::string::npos) << run.Err;
    }
    EXPECT_TRUE(m_service.Commands().empty());
}

TEST_F(CliUsageTest, OnlyCommandsThatLogOnOrInstallMakeAMissingProgramFolder)
{
    m_service.Reply("verifyuser", R"({"result":"true"})");

    // The path exists but is a plain file. Even logon, which may create a missing folder, has to
    // refuse it and leave its content alone.
    const fs::path file = m_io.Write("not-a-folder", "x");
    for (const std::string command : {"releases", "logon ada@example.org"}) {
        SCOPED_TRACE(command);
        const Run run = CliIn(file, command, "secret\n");
        EXPECT_EQ(run.Status, 2);
        EXPECT_EQ(run.Err, "--dir \"" + file.string() + "\" is a file, not a folder\n");
        EXPECT_EQ(test::ReadFile(file), "x");
    }

    // Two levels are missing. Checking the parent below also catches a command that creates just
    // the first level before it gives up.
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
    // Covers both loops above, the logon aimed at a file included: the folder is checked before
    // the service is asked.
    EXPECT_TRUE(m_service.Commands().empty());

    // The same missing path as before. Logon creates both levels and writes the address into the
    // settings file below them.
    const Run logon = CliIn(missing, "logon ada@example.org", "secret\n");
    EXPECT_EQ(logon.Status, 0) << logon.Err;
    EXPECT_NE(test::ReadFile(missing / "release" / "zorvane.ini").find("email=ada@example.org\r\n"),
              std::string::npos);
}

// Options as people type them, and arguments checked before anything is made or sent.
TEST_F(CliUsageTest, OptionsGoAnywhereAndBadArgumentsAreRefusedBeforeTheService)
{
    // Some rows are close to valid. "bin,,xampp" splits into "bin", an empty name and "xampp", and
    // the empty one is refused by name. "2026-02-30" has the right form but is no day of the
    // calendar. "9.4;CMD=x" holds a semicolon, the character that separates the fields of a
    // request, so as a release id it could add a field of its own.
    const struct
    {
        std::string arguments;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {"--version", 0, "zorvane-cli V 9.4.L\n", ""},
        {"help install", 0, "Questions it can ask (--answer ID=...): mirror, install.backup", ""},
        {"help", 0, "ZORVANE_CA_BUNDLE", ""},
        {"help instal", 2, "", "Unknown command \"instal\""},
        {"install --answer install.bakup=Yes", 2, "",
         "--answer: \"install.bakup\" is no question of \"install\"; it asks: mirror, install.backup, "
         "install.mysql-aside, install.mysql-back, file.in-use\n"},
        {"--answer x=Yes ports", 2, "", "--answer: \"x\" is no question of \"ports\"; it asks none\n"},
        {"--answer install.backup=Maybe install", 2, "", "--answer expects ID=ANSWER"},
        {"install --components foo", 2, "", "Unknown component \"foo\": use bin, comp, lib, xampp\n"},
        {"install --components bin,,xampp", 2, "", "Unknown component \"\""},
        {"install \"9.4;CMD=x\"", 2, "", "is no release id"},
        {"modules --date 2026-02-30", 2, "", "--date expects YYYY-MM-DD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Run run = Cli(c.arguments);
        EXPECT_EQ(run.Status, c.status) << run.Err;
        // Substring searches: an empty expected text matches any output, so a row checks just the
        // stream it gives a text for.
        EXPECT_NE(run.Out.find(c.out), std::string::npos) << run.Out;
        EXPECT_NE(run.Err.find(c.err), std::string::npos) << run.Err;
    }
    EXPECT_TRUE(m_service.Commands().empty());

    // The global options after the command, and one answer per --answer: the command stays.
    m_service.Reply("getversions", R"({"versions":[]})");
    m_program.Write("release/zorvane.ini", "[General]\r\nemail=ada@example.org\r\ninline=DIGEST\r\n");
    // The folder argument of CliIn is left empty, and the userinstalldir printed must be the one
    // that --dir names after the command.
    const Run after = CliIn({}, "releases --verbose --dir " + test::ShellQuoted(m_program.Path().string()));
    EXPECT_EQ(after.Status, 0) << after.Err;
    EXPECT_NE(after.Out.find("userinstalldir => " + m_program.Path().string()), std::string::npos)
        << after.Out;
    // One --answer stands before the command and one after it. If an --answer took more than one
    // word, "install" would be swallowed as an answer and no command would remain.
    const Run answered =
        Cli("--answer install.backup=No install --answer install.mysql-back=No --components xampp");
    // The service offers no versions, so reaching this message with status 1 shows that the
    // arguments were accepted, where a refused argument gives 2.
    EXPECT_EQ(answered.Status, 1) << answered.Err;
    EXPECT_NE(answered.Err.find("No release is offered"), std::string::npos) << answered.Err;
}

// The usage a script writer reads: every option once, how a run ends, what it reads from outside.
TEST_F(CliUsageTest, HelpListsEachOptionOnceTheExitStatusesAndTheEnvironment)
{
    // Moves on by one character after a hit, so overlapping hits would count too. The words
    // searched below start with their sole line break and cannot overlap themselves.
    const auto count = [](const std::string& text, const std::string& word) {
        int n = 0;
        for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
            n += 1;
        return n;
    };
    for (const std::string arguments : {"--help", "help", "install --help", "help releases"}) {
        SCOPED_TRACE(arguments);
        const Run run = Cli(arguments);
        EXPECT_EQ(run.Status, 0) << run.Err;
        // The line break and two blanks in front, with the blank behind, match an option at the
        // start of its own help line and not a mention inside a sentence.
        for (const char* option :
             {"--dir", "--beta", "--mirror", "--verbose", "--yes", "--wait", "--answer", "--json"})
            EXPECT_EQ(count(run.Out, "\n  " + std::string(option) + " "), 1) << option << " in\n" << run.Out;
        // The blank after the number keeps "1" from matching the line for 130.
        for (const char* status : {"\n  0 ", "\n  1 ", "\n  2 ", "\n  3 ", "\n  4 ", "\n  130 "})
            EXPECT_EQ(count(run.Out, status), 1) << status << " in\n" << run.Out;
        for (const char* variable : {"ZORVANE_PRIMARY_BASE", "ZORVANE_MIRROR_BASE", "ZORVANE_CA_BUNDLE",
                                     "ZORVANE_TRUSTED_KEYS", "https_proxy", "NO_PROXY"})
            EXPECT_NE(run.Out.find(variable), std::string::npos) << variable;
    }
    EXPECT_TRUE(m_service.Commands().empty());
}

TEST_F(CliUsageTest, CommandsThatOnlyReadMakeNothing)
{
    m_service.Reply("getversions", R"({"versions":[]})");
    for (const std::string command : {"releases", "ports"}) {
        SCOPED_TRACE(command);
        // A fresh folder for each command, so what one leaves behind cannot be blamed on the
        // other. The name holds a blank, which the command line has to carry through. The exit
        // status is left unchecked here.
        const test::TempFolder empty{"zorvane empty"};
        const Run run = CliIn(empty.Path(), command);
        EXPECT_TRUE(fs::is_empty(empty.Path())) << run.Err;
    }
}

} // namespace
} // namespace zorvane
