/*
 * Runs the uninstall command against a sample installation and checks what is deleted and what
 * stays. A table of runs that must end in a refusal comes first, all on the same installation, and
 * the confirmed uninstall follows last because it removes what the earlier runs need.
 */
#include "cli/CliFixture.h"

#include "support/SampleInstallation.h"

namespace zorvane {
namespace {

class CliUninstallTest : public test::CliFixture
{
protected:
    CliUninstallTest() { test::MakeSampleInstallation(m_program.Path(), m_outside.Path()); }

    bool Installed() const { return std::filesystem::exists(m_program.Path() / "release"); }

    // A folder beside the program folder; its keep.txt must outlive the uninstall.
    test::TempFolder m_outside{"zorvane-outside"};
};

TEST_F(CliUninstallTest, RefusalsKeepEverythingAndYesDeletesWhatTheInstallerBrought)
{
    m_service.Reply("verifyuser", R"({"result":"false"})");
    const std::string refused = "https://127.0.0.1:" + std::to_string(test::UnusedLocalPort()) + "/";
    // The out and err texts are searched for as substrings. An empty one is found at position 0 of
    // whatever was printed, so it checks nothing.
    const struct
    {
        std::string arguments;
        std::string input;
        std::string primary;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {"--no uninstall", "", "", 1, "Nothing was deleted: the uninstall question was answered No.\n",
         "Question [uninstall]"},
        {"--answer uninstall=No uninstall", "", "", 1,
         "Nothing was deleted: the uninstall question was answered No.\n", ""},
        {"--yes uninstall --remove-account", "secret\n", "", 2, "", "give --email or log on first"},
        {"--yes uninstall --remove-account --email Ada@Example.org", "", "", 2,
         "Please enter your password\n", ""},
        {"--yes uninstall --remove-account --email Ada@Example.org", "wrong\n", "", 1,
         "Invalid credentials\n", ""},
        {"--no uninstall --remove-account --email ada@example.org", "secret\n", refused, 2,
         "Cannot reach the application server: ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Run run = Cli(c.arguments, c.input, c.primary);
        EXPECT_EQ(run.Status, c.status) << run.Out << run.Err;
        EXPECT_NE(run.Out.find(c.out), std::string::npos) << run.Out;
        EXPECT_NE(run.Err.find(c.err), std::string::npos) << run.Err;
        // Checked after each row, since a row that deleted something would spoil the ones after
        // it.
        EXPECT_TRUE(Installed());
    }
    ASSERT_EQ(m_service.Commands().size(), 1u);
    EXPECT_EQ(test::ScriptedService::Field(m_service.Commands()[0].Command, "EMA"), "ada@example.org");

    const Run run = Cli("--yes uninstall");
    EXPECT_EQ(run.Status, 0) << run.Out << run.Err;
    EXPECT_NE(run.Out.find("Deleted: release beta xampp\\apache"), std::string::npos) << run.Out;
    // The line break closes the expected text, so a further kept folder at the end would fail the
    // test.
    EXPECT_NE(run.Out.find("Kept: xampp\\htdocs xampp\\mysql\\data projects temp\n"), std::string::npos)
        << run.Out;
    EXPECT_FALSE(Installed());
    EXPECT_EQ(test::ReadFile(m_program.Path() / "xampp" / "htdocs" / "mine.php"), "mine.php");
    EXPECT_EQ(test::ReadFile(m_outside.Path() / "keep.txt"), "keep.txt");
}

} // namespace
} // namespace zorvane
