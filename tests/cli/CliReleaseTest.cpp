/*
 * Runs the release, port, install and run commands and checks what goes to which stream and with
 * which status. Each test writes its own settings file and scripts only the replies it needs,
 * because the fixture class adds none. Two tests answer a question with No, once through an option
 * and once by another route, and require that the command names the question, gives the reason and
 * leaves things as they were.
 */
#include "cli/CliFixture.h"

#include "support/ChildProcess.h"

namespace zorvane {
namespace {

class CliReleaseTest : public test::CliFixture
{};

TEST_F(CliReleaseTest, ReleasesPrintsOnlyTheRowsOnStandardOutputAndTheLogOnStandardError)
{
    EXPECT_EQ(Cli("releases").Status, 1); // no account yet

    m_program.Write("release/zorvane.ini", "[General]\r\nemail=ada@example.org\r\ninline=DIGEST\r\n");
    // Gives the installed row for bin its 9.4; the other three components have no version file and
    // show n.i.
    m_program.Write("release/zorvane.ver", "version=9.4\r\n");
    // Release-3 is listed, with its type shortened to Release, while the Release-2 entry is
    // dropped from the rows and leaves only a line in the log.
    m_service.Reply("getversions", R"({"versions":[
      {"deploy_id":"9.5","deploy_date":"2026-12-01","zorv_bin_vid":"9","zorv_bin_subvid":"5","zorv_version_type":"Release-3","zorv_dispatch":"std"},
      {"deploy_id":"8.0","zorv_version_type":"Release-2"}]})");
    const std::string header = "Release\tDate\tType\tDispatch\tBinaries\tComponents\tLibraries\tXampp\tPatch";
    // A dot marks a component for which the release names no version: zorv_bin_vid 9 and
    // zorv_bin_subvid 5 give 9.5, the remaining columns have no fields.
    const std::string rows = header + "\n" +
                             "9.5\t2026-12-01\tRelease\tstd\t9.5\t.\t.\t.\t.\n"
                             "installed\tbin\t9.4\n"
                             "installed\tcomp\tn.i.\n"
                             "installed\tlib\tn.i.\n"
                             "installed\txampp\tn.i.\n";
    const std::vector<std::string> logLines = {
        "userinstalldir => " + m_program.Path().string() + "/",
        "msg => Contacting the application server..",
        "Searching for loadable versions -3",
        "Release #8.0.. ignored:  Release-2",
    };

    const Run quiet = Cli("releases");
    EXPECT_EQ(quiet.Status, 0) << quiet.Err;
    EXPECT_EQ(quiet.Out, rows);
    for (const auto& line : logLines)
        EXPECT_TRUE(HasLine(quiet.Err, line)) << line << " in\n" << quiet.Err;

    // Verbose, each row also says which key signed its install record.
    const Run verbose = Cli("--verbose releases");
    EXPECT_EQ(verbose.Status, 0) << verbose.Err;
    // Only the release row gains a column, so it is written out again. The header does not contain
    // the word installed, so the substring starts at the first installed row and keeps all four.
    const std::string verboseRows = header + "\tSigner\n" +
                                    "9.5\t2026-12-01\tRelease\tstd\t9.5\t.\t.\t.\t.\tno install record\n" +
                                    rows.substr(rows.find("installed"));
    // Verbose sends the log to standard output ahead of the rows, so only the end can be compared.
    EXPECT_TRUE(verbose.Out.ends_with(verboseRows)) << verbose.Out;
    for (const auto& line : logLines) {
        EXPECT_TRUE(HasLine(verbose.Out, line)) << line << " in\n" << verbose.Out;
        EXPECT_FALSE(HasLine(verbose.Err, line)) << line << " in\n" << verbose.Err;
    }

    // Nothing listens on this port, so the connection is refused; --no keeps the command from
    // going on to ask about the mirror.
    const std::string refused = "https://127.0.0.1:" + std::to_string(test::UnusedLocalPort()) + "/";
    EXPECT_EQ(Cli("--no releases", "", refused).Status, 2);
}

TEST_F(CliReleaseTest, PortsShowsFreePorts)
{
    const std::string port = std::to_string(test::UnusedLocalPort());
    // The web port is one found to be unused. zorvmysql=n turns the database off, so its port is
    // reported as not used, whether or not another program holds it.
    m_program.Write("release/zorvane.ini", "[General]\r\nport=" + port + "\r\nzorvmysql=n\r\n");
    const Run run = Cli("ports");
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_NE(run.Out.find("web\t" + port + "\tfree\n"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("mysql\t3307\tnot used\n"), std::string::npos) << run.Out;
}

TEST_F(CliReleaseTest, NoToTheBackupQuestionInstallsNothingAndSaysWhy)
{
    m_program.Write("release/zorvane.ini", "[General]\r\nemail=ada@example.org\r\ninline=DIGEST\r\n");
    m_service.Reply("getversions", R"({"versions":[
      {"deploy_id":"9.5","zorv_xampp_vid":"8","zorv_xampp_subvid":"2","zorv_version_type":"Release-3"}]})");
    // The general No and the one addressed to this question by its id must lead to the same
    // result.
    for (const std::string answer : {"--no", "--answer install.backup=No"}) {
        SCOPED_TRACE(answer);
        const Run run = Cli(answer + " install --components xampp");
        EXPECT_EQ(run.Status, 1) << run.Err;
        EXPECT_EQ(run.Out, "Nothing installed: the backup question was answered No.\n");
        EXPECT_NE(run.Err.find("Question [install.backup]: If this is an upgrade"), std::string::npos)
            << run.Err;
        // The question and its answer are the last thing logged, so no step of an install follows
        // the No.
        EXPECT_TRUE(run.Err.ends_with("Continue? No\n")) << run.Err;
    }
    // The install record is asked for (its signature is checked before the question), nothing
    // is downloaded and the choice is not recorded.
    for (const auto& received : m_service.Commands()) {
        // Looks at the commands of both rounds together; a command outside these two would mean
        // the install had gone further than the question.
        const std::string command = test::ScriptedService::Field(received.Command, "CMD");
        EXPECT_TRUE(command == "getversions" || command == "getversion") << command;
    }
    for (const auto& request : m_service.Server().Requests())
        EXPECT_EQ(request.Path.find("/dl/"), std::string::npos) << request.Path;
    EXPECT_EQ(Settings().find("version=9.5"), std::string::npos) << Settings();
}

// The port question asked on the terminal shows its id as well; its No leaves Zorvane unstarted.
TEST_F(CliReleaseTest, RunSaysWhichPortQuestionKeptZorvaneFromStarting)
{
    // A separate process that really occupies the port; it has to live until the end of the test.
    test::Listener web;
    // With the debugger port unused and the database off, the web port is the only one left to ask
    // about.
    m_program.Write("release/zorvane.ini", "[General]\r\nport=" + web.Port +
                                               "\r\nxdbgport=" + std::to_string(test::UnusedLocalPort()) +
                                               "\r\nzorvmysql=n\r\n");
    // One case types the answer, the other gives it in advance with no input at all; the question
    // is logged in both.
    const struct
    {
        std::string arguments;
        std::string input;
        std::string asked;
    } cases[] = {
        {"run", "n\n", "Question [launch.web-port]: Port " + web.Port + " is in use by process "},
        {"--answer launch.web-port=No run", "", "Question [launch.web-port]: Port " + web.Port},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Run run = Cli(c.arguments, c.input);
        EXPECT_EQ(run.Status, 1) << run.Err;
        EXPECT_TRUE(HasLine(run.Out, "Zorvane not started: the web server port question was answered No."))
            << run.Out;
        EXPECT_NE(run.Err.find(c.asked), std::string::npos) << run.Err;
    }
    // Answering No must also leave the port's owner running.
    EXPECT_FALSE(web.Process.HasEnded());
}

} // namespace
} // namespace zorvane
