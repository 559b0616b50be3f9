#include "support/ModulePublisher.h"
#include "support/ScriptedService.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>

namespace zorvane {
namespace {

std::string Quoted(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

const std::string kCatalogue = R"({"modules":[
 {"module_name":"tools","module_dt":"2026-04-01","module_version_type":"release","module_ver":"2",
  "passphrase":"k-tools","module_location":"tools","file_or_folder":"Folder"},
 {"module_name":"helper.php","module_dt":"2026-04-02","module_version_type":"release","module_ver":"1.5",
  "passphrase":"k-helper","module_location":"[%instance%]","file_or_folder":"File"},
 {"module_name":"helper.php","module_version_type":"release","module_ver":"1.4"}]})";

// zorvane-cli on a temporary installation whose account is known, against the scripted
// service that also serves the download area.
class CliModulesTest : public ::testing::Test
{
protected:
    struct Run
    {
        int Status = -1;
        std::string Out;
        std::string Err;
    };

    CliModulesTest()
    {
        m_program.Write("release/zorvane.ini", "[General]\r\nemail=ada@example.org\r\ninline=DIGEST\r\n");
        m_service.ServeFolder(m_area.Path());
        m_service.Reply("getmodules", kCatalogue);
        m_service.Reply("getmodulesbydate", kCatalogue);
    }

    Run Cli(const std::string& arguments, const std::string& primary = "")
    {
        const auto out = m_io.Path() / "stdout.txt";
        const auto err = m_io.Path() / "stderr.txt";
        const std::string command =
            "ZORVANE_PRIMARY_BASE=" + Quoted(primary.empty() ? m_service.Base() : primary) +
            " ZORVANE_MIRROR_BASE=" + Quoted(m_service.Base("/mirror/")) +
            " ZORVANE_CA_BUNDLE=" + Quoted(m_service.CaFile().string()) + " " + Quoted(ZORVANE_CLI_PATH) +
            " --dir " + Quoted(m_program.Path().string()) + " " + arguments + " </dev/null >" +
            Quoted(out.string()) + " 2>" + Quoted(err.string());
        const int raw = std::system(command.c_str());
        Run run;
        run.Status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        run.Out = test::ReadFile(out);
        run.Err = test::ReadFile(err);
        return run;
    }

    bool Prints(const Run& run, const std::string& line) const
    {
        return ("\n" + run.Out).find("\n" + line + "\n") != std::string::npos;
    }

    test::TempFolder m_program{"zorvane-cli program"};
    test::TempFolder m_area{"zorvane-area"};
    test::TempFolder m_io{"zorvane-cli-io"};
    test::ScriptedService m_service;
};

TEST_F(CliModulesTest, ModulesPrintsTheGridRowsWithTheirMarks)
{
    const Run byAccount = Cli("modules");
    EXPECT_EQ(byAccount.Status, 0) << byAccount.Err;
    EXPECT_TRUE(Prints(byAccount,
                       "Upgrade/Downgrade\tModule/File\tDate\tType\tRelease\tOlder releases\tInstalled\t"
                       "Location\tForF"))
        << byAccount.Out;
    EXPECT_TRUE(Prints(byAccount, "Y\thelper.php\t2026-04-02\trelease\t1.5\t;1.4\tn.i.\t[%instance%]\tFile"))
        << byAccount.Out;
    EXPECT_TRUE(Prints(byAccount, "Y\ttools\t2026-04-01\trelease\t2\t\tn.i.\ttools\tFolder"))
        << byAccount.Out;
    EXPECT_EQ(byAccount.Out.find("k-helper"), std::string::npos);

    const Run byDate = Cli("modules --date 2026-04-30");
    EXPECT_EQ(byDate.Status, 0) << byDate.Err;
    EXPECT_TRUE(Prints(byDate, "verifying " + (m_program.Path() / "release" / "helper.php.pver").string()));
    EXPECT_TRUE(Prints(byDate, "Y\ttools\t2026-04-01\trelease\t2\t\tn.i.\ttools\t")) << byDate.Out;
    EXPECT_EQ(m_service.Commands().back().Command,
              "CMD=getmodulesbydate;EMA=ada@example.org;PSW=DIGEST;TOD=2026-04-30");
}

TEST_F(CliModulesTest, UpdateModulesSucceedsOnlyWhenEveryMarkedModuleIsInstalled)
{
    test::PublishModulePackage(m_area.Path(), "helper.php", "1.5", "k-helper",
                               test::ZipBuilder().File("helper.php", "h"));
    const Run first = Cli("update-modules");
    EXPECT_EQ(first.Status, 1) << first.Out << first.Err;
    EXPECT_EQ(test::ReadFile(m_program.Path() / "release" / "helper.php"), "h");
    EXPECT_TRUE(Prints(first, "Download tools failed")) << first.Out;
    EXPECT_TRUE(Prints(first, "All done"));
    EXPECT_TRUE(Prints(first, "Modules loaded, you can close this form."));

    test::PublishModulePackage(m_area.Path(), "tools", "2", "k-tools", test::ZipBuilder().File("t.txt", "t"));
    const Run second = Cli("update-modules");
    EXPECT_EQ(second.Status, 0) << second.Out << second.Err;
    EXPECT_EQ(test::ReadFile(m_program.Path() / "tools" / "t.txt"), "t");
    EXPECT_EQ(second.Out.find("helper"), std::string::npos) << second.Out; // installed already: not marked
}

TEST_F(CliModulesTest, RefusalsAndTrouble)
{
    const std::string refused = "https://127.0.0.1:" + std::to_string(test::UnusedLocalPort()) + "/";
    const Run badDate = Cli("modules --date 2026-13-01");
    EXPECT_EQ(badDate.Status, 2);
    EXPECT_NE(badDate.Err.find("--date expects YYYY-MM-DD"), std::string::npos) << badDate.Err;

    const Run unreachable = Cli("--no update-modules", refused);
    EXPECT_EQ(unreachable.Status, 2);
    EXPECT_NE(unreachable.Err.find("Cannot reach the application server"), std::string::npos)
        << unreachable.Err;

    m_program.Write("release/zorvane.ini", "[General]\r\n");
    const Run noAccount = Cli("modules");
    EXPECT_EQ(noAccount.Status, 1);
    EXPECT_TRUE(Prints(noAccount, "No account is logged on")) << noAccount.Out;
}

} // namespace
} // namespace zorvane
