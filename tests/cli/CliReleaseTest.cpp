#include "cli/CliFixture.h"

namespace zorvane {
namespace {

class CliReleaseTest : public test::CliFixture
{};

TEST_F(CliReleaseTest, ReleasesPrintsListedRowsAndInstalledVersions)
{
    EXPECT_EQ(Cli("releases").Status, 1); // no account yet

    m_program.Write("release/zorvane.ini", "[General]\r\nemail=ada@example.org\r\ninline=DIGEST\r\n");
    m_program.Write("release/zorvane.ver", "version=9.4\r\n");
    m_service.Reply("getversions", R"({"versions":[
      {"deploy_id":"9.5","deploy_date":"2026-12-01","zorv_bin_vid":"9","zorv_bin_subvid":"5","zorv_version_type":"Release-3","zorv_dispatch":"std"},
      {"deploy_id":"8.0","zorv_version_type":"Release-2"}]})");
    const Run run = Cli("releases");
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_NE(run.Out.find("Release #8.0.. ignored:  Release-2\n"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("9.5\t2026-12-01\tRelease\tstd\t9.5\t.\t.\t.\t.\n"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("installed\tbin\t9.4\n"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("installed\txampp\tn.i.\n"), std::string::npos) << run.Out;

    const std::string refused = "https://127.0.0.1:" + std::to_string(test::UnusedLocalPort()) + "/";
    EXPECT_EQ(Cli("--no releases", "", refused).Status, 2);
}

TEST_F(CliReleaseTest, PortsShowsFreePorts)
{
    const std::string port = std::to_string(test::UnusedLocalPort());
    m_program.Write("release/zorvane.ini", "[General]\r\nport=" + port + "\r\nzorvmysql=n\r\n");
    const Run run = Cli("ports");
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_NE(run.Out.find("web\t" + port + "\tfree\n"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("mysql\t3307\tnot used\n"), std::string::npos) << run.Out;
}

} // namespace
} // namespace zorvane
