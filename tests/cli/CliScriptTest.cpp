// zorvane-cli as a script reads it: one JSON document on standard output, a dry run that changes
// nothing and fetches nothing, and a certificate failure that names its remedy.
#include "cli/CliFixture.h"

#include "protocol/ReleaseCommands.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>

namespace zorvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string kModules = R"({"modules":[
 {"module_name":"tools","module_dt":"2026-04-01","module_version_type":"release","module_ver":"2",
  "passphrase":"k-tools","module_location":"tools","file_or_folder":"Folder","module_size":"4096"},
 {"module_name":"helper.php","module_dt":"2026-04-02","module_version_type":"release","module_ver":"1.5",
  "passphrase":"k-helper","module_location":"[%instance%]","file_or_folder":"File"},
 {"module_name":"helper.php","module_version_type":"release","module_ver":"1.4"}]})";

// An installation of 9.4 (bin 9.4, complete, a PHP folder that a module load would park) that the
// service offers 9.5.
class CliScriptTest : public test::CliFixture
{
protected:
    CliScriptTest()
    {
        m_program.Write("release/zorvane.ini",
                        "[General]\r\nemail=ada@example.org\r\ninline=DIGEST\r\nport=" +
                            std::to_string(test::UnusedLocalPort()) +
                            "\r\nzorvmysql=n\r\n[Version]\r\nversion=9.4\r\n");
        m_program.Write("release/zorvane.ver", "version=9.4\r\n");
        m_program.Write("install.ver", "install complete, reboot advised\r\n");
        m_program.Write("xampp/php/zorvane.ver", "folder=php82\r\n");
        m_program.Write("xampp/php/php.ini", "memory_limit=1G\r\n");
        m_service.Reply("getversions", R"({"versions":[
          {"deploy_id":"9.5","deploy_date":"2026-12-01","zorv_bin_vid":"9","zorv_bin_subvid":"5",
           "zorv_xampp_vid":"8","zorv_xampp_subvid":"2","zorv_version_type":"Release-3","zorv_dispatch":"std"}]})");
        protocol::ReleaseDownload record{"9.5", "2026-12-01", {}, "Release-3", "std", ""};
        record.Components[0] = {"bin.dat", "9", "5", "k-bin", "", "2048"};
        record.Components[3] = {"xampp.dat", "8", "2", "k-xampp", "", ""};
        m_service.Reply("getversion", protocol::GetVersionReply{{record}}.Json());
        m_service.Reply("getmodules", kModules);
        m_service.Reply("verifyloader", R"({"version":"1"})");
        m_service.Reply("verifyuser", R"({"result":"true"})");
    }

    // Every file and folder below the program folder with its bytes.
    std::map<std::string, std::string> Snapshot() const
    {
        std::map<std::string, std::string> entries;
        for (const auto& entry : fs::recursive_directory_iterator(m_program.Path())) {
            const std::string name = fs::relative(entry.path(), m_program.Path()).generic_string();
            entries[name] = entry.is_regular_file() ? test::ReadFile(entry.path()) : "<folder>";
        }
        return entries;
    }
    int Downloads()
    {
        int count = 0;
        for (const auto& request : m_service.Server().Requests())
            count += request.Path.find("/dl/") != std::string::npos ? 1 : 0;
        return count;
    }
};

// Each document parses whole (nothing else is on standard output) and holds the key fields.
TEST_F(CliScriptTest, JsonGivesOneDocumentPerCommand)
{
    const struct
    {
        std::string Arguments;
        int Status;
        std::function<void(const json&)> Check;
    } cases[] = {
        {"--json releases", 0,
         [](const json& doc) {
             ASSERT_EQ(doc.at("releases").size(), 1u);
             const json& release = doc["releases"][0];
             EXPECT_EQ(release.at("id"), "9.5");
             EXPECT_EQ(release.at("date"), "2026-12-01");
             EXPECT_EQ(release.at("type"), "Release");
             EXPECT_EQ(release.at("dispatch"), "std");
             EXPECT_EQ(release.at("components").at("bin"), "9.5");
             EXPECT_TRUE(release.at("components").at("comp").is_null());
             EXPECT_FALSE(release.contains("signer")); // no trusted key
             EXPECT_EQ(doc.at("installed").at("bin"), "9.4");
             EXPECT_TRUE(doc.at("installed").at("lib").is_null());
             EXPECT_EQ(doc.at("installed_release"), "9.4");
         }},
        {"modules --json", 0,
         [](const json& doc) {
             ASSERT_EQ(doc.at("modules").size(), 2u);
             const json& helper = doc["modules"][0];
             EXPECT_EQ(helper.at("name"), "helper.php");
             EXPECT_EQ(helper.at("release"), "1.5");
             EXPECT_EQ(helper.at("older_releases"), json::array({"1.4"}));
             EXPECT_TRUE(helper.at("installed").is_null());
             EXPECT_EQ(helper.at("mark"), "Y");
             EXPECT_EQ(helper.at("location"), "[%instance%]");
             EXPECT_EQ(helper.at("kind"), "File");
             EXPECT_EQ(doc.dump().find("k-helper"), std::string::npos);
         }},
        // The check ends with the launch, and the IDE is not there: 1, with the document all the same.
        {"--json check", 1,
         [](const json& doc) {
             EXPECT_EQ(doc.at("lights"),
                       json({{"connection", "passed"}, {"installer", "passed"}, {"account", "passed"}}));
             EXPECT_EQ(doc.at("account"), "user: ada@example.org");
             EXPECT_EQ(doc.at("installed_release"), "9.4");
             EXPECT_EQ(doc.at("newest_release"), "9.5");
             EXPECT_EQ(doc.at("up_to_date"), false);
         }},
        {"--json ports", 0,
         [](const json& doc) {
             ASSERT_EQ(doc.at("ports").size(), 3u);
             EXPECT_EQ(doc["ports"][0].at("role"), "web");
             EXPECT_EQ(doc["ports"][0].at("free"), true);
             EXPECT_TRUE(doc["ports"][0].at("owner").is_null());
             EXPECT_EQ(doc["ports"][2].at("role"), "mysql");
             EXPECT_EQ(doc["ports"][2].at("used"), false);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Arguments);
        // The answer to the install question goes to standard error with the question.
        const Run run = Cli("--no " + c.Arguments);
        EXPECT_EQ(run.Status, c.Status) << run.Out << run.Err;
        json document;
        ASSERT_NO_THROW(document = json::parse(run.Out)) << run.Out;
        c.Check(document);
    }

    // The plain check says so when the newest release is installed; the document too.
    m_program.Write("release/zorvane.ini",
                    "[General]\r\nemail=ada@example.org\r\ninline=DIGEST\r\n[Version]\r\nversion=9.5\r\n");
    const Run plain = Cli("--no check");
    EXPECT_TRUE(HasLine(plain.Out, "Zorvane 9.5 is up to date")) << plain.Out << plain.Err;
    const Run document = Cli("--no --json check");
    EXPECT_EQ(json::parse(document.Out).at("up_to_date"), true) << document.Out;

    // Where a run reports as it goes, --json is refused before anything is sent.
    const auto sent = m_service.Commands().size();
    for (const std::string arguments : {"--json install", "--json logoff", "--json update-modules"}) {
        const Run refused = Cli(arguments);
        EXPECT_EQ(refused.Status, 2) << arguments;
        EXPECT_EQ(refused.Out, "") << arguments;
        EXPECT_NE(refused.Err.find("--json is not for"), std::string::npos) << refused.Err;
    }
    EXPECT_EQ(m_service.Commands().size(), sent);
}

// A dry run checks the signed record as the install would, then says what would come; the
// installation stays byte for byte as it was (no marker gone, no settings written, no PHP folder
// parked, no lock file) and nothing is downloaded.
TEST_F(CliScriptTest, DryRunsChangeNothingAndFetchNothing)
{
    const auto before = Snapshot();
    const Run install = Cli("--yes install --dry-run");
    EXPECT_EQ(install.Status, 0) << install.Out << install.Err;
    EXPECT_TRUE(HasLine(install.Out, "component\tbin\t9.4\t9.5\t2048")) << install.Out;
    EXPECT_TRUE(HasLine(install.Out, "component\txampp\tn.i.\t8.2\t")) << install.Out;
    EXPECT_TRUE(HasLine(install.Out, "module\ttools\tn.i.\t2\t4096")) << install.Out;
    EXPECT_EQ(install.Err.find("Question [install.backup]"), std::string::npos) << install.Err;

    const Run modules = Cli("update-modules --dry-run --json");
    EXPECT_EQ(modules.Status, 0) << modules.Out << modules.Err;
    const json plan = json::parse(modules.Out);
    ASSERT_EQ(plan.at("modules").size(), 2u) << plan;
    EXPECT_EQ(plan["modules"][1],
              json({{"name", "tools"}, {"installed", nullptr}, {"new", "2"}, {"size", 4096}}));

    const Run named = Cli("--json install 9.5 --components bin --dry-run");
    EXPECT_EQ(named.Status, 0) << named.Out << named.Err;
    const json release = json::parse(named.Out);
    EXPECT_EQ(release.at("release").at("id"), "9.5");
    EXPECT_EQ(release.at("components"),
              json::array({{{"name", "bin"}, {"installed", "9.4"}, {"new", "9.5"}, {"size", 2048}}}));

    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(Downloads(), 0);
    for (const auto& received : m_service.Commands()) {
        const std::string command = test::ScriptedService::Field(received.Command, "CMD");
        EXPECT_TRUE(command == "getversions" || command == "getversion" || command == "getmodules")
            << command;
    }

    // The same choice rules as the install: with 9.5 installed nothing newer is offered.
    m_program.Write("release/zorvane.ini",
                    "[General]\r\nemail=ada@example.org\r\ninline=DIGEST\r\n[Version]\r\nversion=9.5\r\n");
    const Run nothing = Cli("install --dry-run");
    EXPECT_EQ(nothing.Status, 0) << nothing.Err;
    EXPECT_EQ(nothing.Out, "Nothing newer than the installed 9.5 is offered.\n");
}

// A service whose certificate the CA file does not vouch for: the reason names the variable.
TEST_F(CliScriptTest, ACertificateFailureNamesTheCaBundle)
{
    test::ScriptedService other;
    m_caBundle = other.CaFile().string();
    for (const std::string command : {"releases", "modules", "update-modules --dry-run"}) {
        SCOPED_TRACE(command);
        const Run run = Cli("--no " + command);
        EXPECT_EQ(run.Status, 2) << run.Out << run.Err;
        EXPECT_NE(run.Err.find("Cannot reach the application server: "), std::string::npos) << run.Err;
        EXPECT_NE(run.Err.find("(set ZORVANE_CA_BUNDLE to the CA file of a private service)"),
                  std::string::npos)
            << run.Err;
    }
}

} // namespace
} // namespace zorvane
