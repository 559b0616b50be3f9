/*
 * Runs the command-line program's module commands on a temporary installation and compares exit
 * status, standard output and standard error. The constructor logs an account on, answers both
 * catalogue requests with one fixed document and offers an empty download area. The tests build on
 * that state: one reads the listing, one publishes packages step by step so that an update first
 * fails in part and then completes, and one goes through a bad date, a dead address and a missing
 * account.
 */
#include "cli/CliFixture.h"

#include "support/ModulePublisher.h"

namespace zorvane {
namespace {

const std::string kCatalogue = R"({"modules":[
 {"module_name":"tools","module_dt":"2026-04-01","module_version_type":"release","module_ver":"2",
  "passphrase":"k-tools","module_location":"tools","file_or_folder":"Folder"},
 {"module_name":"helper.php","module_dt":"2026-04-02","module_version_type":"release","module_ver":"1.5",
  "passphrase":"k-helper","module_location":"[%instance%]","file_or_folder":"File"},
 {"module_name":"helper.php","module_version_type":"release","module_ver":"1.4"}]})";

// zorvane-cli on a temporary installation whose account is known, against the scripted
// service that also serves the download area.
class CliModulesTest : public test::CliFixture
{
protected:
    CliModulesTest()
    {
        m_program.Write("release/zorvane.ini", "[General]\r\nemail=ada@example.org\r\ninline=DIGEST\r\n");
        m_service.ServeFolder(m_area.Path());
        m_service.Reply("getmodules", kCatalogue);
        m_service.Reply("getmodulesbydate", kCatalogue);
    }

    // Starts empty, so a module's download can succeed only after a test has published its package
    // here.
    test::TempFolder m_area{"zorvane-area"};
};

TEST_F(CliModulesTest, ModulesPrintsTheGridRowsWithTheirMarks)
{
    const Run byAccount = Cli("modules");
    EXPECT_EQ(byAccount.Status, 0) << byAccount.Err;
    // Compared whole, so the order counts too: helper.php comes before tools although the
    // catalogue lists tools first.
    EXPECT_EQ(
        byAccount.Out,
        "Upgrade/Downgrade\tModule/File\tDate\tType\tRelease\tOlder releases\tInstalled\tLocation\tForF\n"
        "Y\thelper.php\t2026-04-02\trelease\t1.5\t;1.4\tn.i.\t[%instance%]\tFile\n"
        "Y\ttools\t2026-04-01\trelease\t2\t\tn.i.\ttools\tFolder\n");
    // The passphrase must not reach the log either; the exact comparison above already keeps it
    // out of the rows.
    EXPECT_EQ(byAccount.Err.find("k-helper"), std::string::npos);

    const Run byDate = Cli("modules --date 2026-04-30");
    EXPECT_EQ(byDate.Status, 0) << byDate.Err;
    EXPECT_TRUE(
        HasLine(byDate.Err, "verifying " + (m_program.Path() / "release" / "helper.php.pver").string()))
        << byDate.Err;
    EXPECT_TRUE(HasLine(byDate.Out, "Y\ttools\t2026-04-01\trelease\t2\t\tn.i.\ttools\t")) << byDate.Out;
    // The last command received shows that the date went to the service, as TOD, and was not
    // merely applied to the rows locally.
    EXPECT_EQ(m_service.Commands().back().Command,
              "CMD=getmodulesbydate;EMA=ada@example.org;PSW=DIGEST;TOD=2026-04-30");
}

TEST_F(CliModulesTest, UpdateModulesSucceedsOnlyWhenEveryMarkedModuleIsInstalled)
{
    // Only helper.php has a package now. The download of tools fails, which makes the status 1 but
    // must not undo or prevent the other module's installation.
    test::PublishModulePackage(m_area.Path(), "helper.php", "1.5", "k-helper",
                               test::ZipBuilder().File("helper.php", "h"));
    const Run first = Cli("update-modules");
    EXPECT_EQ(first.Status, 1) << first.Out << first.Err;
    EXPECT_EQ(test::ReadFile(m_program.Path() / "release" / "helper.php"), "h");
    EXPECT_EQ(first.Out, "installed\thelper.php\nfailed\ttools\n");
    EXPECT_TRUE(HasLine(first.Err, "Download tools failed")) << first.Err;
    EXPECT_TRUE(HasLine(first.Err, "All done")) << first.Err;

    test::PublishModulePackage(m_area.Path(), "tools", "2", "k-tools", test::ZipBuilder().File("t.txt", "t"));
    const Run second = Cli("update-modules");
    EXPECT_EQ(second.Status, 0) << second.Out << second.Err;
    EXPECT_EQ(test::ReadFile(m_program.Path() / "tools" / "t.txt"), "t");
    // Installed already: not marked.
    EXPECT_EQ(second.Out, "installed\ttools\n");
}

TEST_F(CliModulesTest, RefusalsAndTrouble)
{
    const std::string refused = "https://127.0.0.1:" + std::to_string(test::UnusedLocalPort()) + "/";
    // The shape is right but there is no month 13, so checking the digits and dashes alone would
    // not be enough.
    const Run badDate = Cli("modules --date 2026-13-01");
    EXPECT_EQ(badDate.Status, 2);
    EXPECT_NE(badDate.Err.find("--date expects YYYY-MM-DD"), std::string::npos) << badDate.Err;

    const Run unreachable = Cli("--no update-modules", "", refused);
    EXPECT_EQ(unreachable.Status, 2);
    EXPECT_NE(unreachable.Err.find("Cannot reach the application server"), std::string::npos)
        << unreachable.Err;
    // --no answers the mirror question as well, and the message has to give that as the reason why
    // no second address was tried.
    EXPECT_NE(unreachable.Err.find("the mirror was not tried: the mirror question was answered No."),
              std::string::npos)
        << unreachable.Err;

    // Takes the account away for the rest of the test, so calls that need one belong above this
    // line.
    m_program.Write("release/zorvane.ini", "[General]\r\n");
    const Run noAccount = Cli("modules");
    EXPECT_EQ(noAccount.Status, 1);
    EXPECT_TRUE(HasLine(noAccount.Out, "No account is logged on")) << noAccount.Out;
}

} // namespace
} // namespace zorvane
