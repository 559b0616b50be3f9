/*
 * Runs the installation of marked modules end to end against a scripted service and a download
 * area in temporary folders. A test calls Start to build the session, catalogue, downloader and
 * installer, puts packages into the area with Publish, scripts and loads the list with Offer, and
 * then runs InstallMarked. Results are read from the files below the program folder, the lines in
 * the recording view, the log and the requests the service received. Record and Publish agree on a
 * key derived from the module's name, so a package opens unless a test publishes it with another
 * one.
 */
#include "modules/ModuleInstaller.h"
#include "client/TDM.h"
#include "modules/ModuleCatalogue.h"
#include "package/HttpPartFetcher.h"
#include "protocol/PackageNaming.h"
#include "session/InstallerSession.h"
#include "session/ProcessControl.h"
#include "support/ChildProcess.h"
#include "support/HelperPrograms.h"
#include "support/ModulePublisher.h"
#include "support/RecordingModuleView.h"
#include "support/ScriptedPrompter.h"
#include "support/ScriptedService.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace zorvane {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Texts go into the JSON as they are, so a backslash must arrive already doubled, by Escaped or by
// hand. The key is "k-" and the name, such as "k-Tools", which is what Publish uses by default.
std::string Record(const std::string& name, const std::string& version, const std::string& location,
                   const std::string& fileOrFolder, const std::string& type = "release")
{
    return R"({"module_name":")" + name + R"(","module_dt":"2026-04-01","module_version_type":")" + type +
           R"(","module_ver":")" + version + R"(","passphrase":"k-)" + name + R"(","module_location":")" +
           location + R"(","file_or_folder":")" + fileOrFolder + R"("})";
}

std::string Catalogue(const std::vector<std::string>& records)
{
    std::string json = R"({"modules":[)";
    // The comma goes before every record but the first, so an empty list gives a valid empty
    // array.
    for (size_t i = 0; i < records.size(); ++i)
        json += (i ? "," : "") + records[i];
    return json + "]}";
}

// Doubles backslashes only. A quote would still end the JSON string early, so names and locations
// must not contain one.
std::string Escaped(std::string text)
{
    std::string escaped;
    for (const char c : text)
        escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return escaped;
}

// An installation below a temporary root, a stand-in service that also serves the download
// area, and the catalogue and installer of one module window.
class ModuleInstallerTest : public ::testing::Test
{
protected:
    // Call it first in a test: Publish needs just the area, but Offer and InstallMarked use the
    // objects made here. It is no constructor because the program folder and the arguments differ
    // from test to test.
    void Start(const std::string& programFolder = "inst", std::vector<std::string> arguments = {})
    {
        m_program = m_root.Path() / programFolder;
        // Made before the session, which takes this folder as its program folder.
        fs::create_directories(m_program);
        m_service.ServeFolder(m_area.Path());
        ProgramContext context;
        context.ProgramFolder = m_program;
        context.Arguments = std::move(arguments);
        context.PrimaryBase = m_service.Base();
        context.MirrorBase = m_service.Base("/mirror/");
        m_session = std::make_unique<InstallerSession>(context, &m_sink);
        m_session->FormCreate();
        // The account is set before any load, since a load without one ends with NoAccount.
        m_session->Settings().AccountEmail = "ada@example.org";
        m_session->Settings().AccountPassword = "DIGEST";
        m_dm = std::make_unique<TDM>(ServiceHosts::Of(*m_session), m_session->Log(), m_prompter,
                                     HttpOptions{m_service.CaFile().string()});
        // Uses a client from the TDM, so the packages are fetched with the same certificate file
        // as the commands.
        m_fetcher = std::make_unique<HttpPartFetcher>(m_dm->NewHttpClient());
        m_catalogue = std::make_unique<ModuleCatalogue>(*m_session, *m_dm, m_prompter, m_view, m_view);
        m_downloader = std::make_unique<Downloader>(m_view, m_session->Log(), m_session->Settings(),
                                                    m_prompter, *m_fetcher, Downloader::LogStyle::Module);
        m_installer = std::make_unique<ModuleInstaller>(*m_session, m_dm->Hosts(), m_prompter, *m_downloader,
                                                        m_view, [] { return std::string(); });
        // Takes the pauses out, so a row that is tried three times does not slow the test down.
        m_installer->SetWait([](std::chrono::milliseconds) {});
    }

    // A later call replaces the list and loads it again, with new marks. The assertion ends only
    // this helper and not the test that called it; the test is marked as failed and goes on.
    void Offer(const std::vector<std::string>& records)
    {
        m_service.Reply("getmodules", Catalogue(records));
        ASSERT_EQ(m_catalogue->LoadModuleList(), ModuleCatalogue::LoadResult::Listed);
    }

    void Publish(const std::string& name, const std::string& version, const test::ZipBuilder& zip,
                 const std::string& passphrase = "")
    {
        // An empty passphrase stands for the key Record puts into the catalogue. Any other value
        // makes a package that downloads but cannot be deciphered.
        test::PublishModulePackage(m_area.Path(), name, version,
                                   passphrase.empty() ? "k-" + name : passphrase, zip);
    }

    // Gives the index in the current rows, so look it up again after a reload. For an unknown name
    // it is the number of rows, at which at() throws.
    size_t Row(const std::string& name) const
    {
        const auto& rows = m_catalogue->Rows();
        const auto it =
            std::find_if(rows.begin(), rows.end(), [&](const ModuleEntry& row) { return row.Name == name; });
        return static_cast<size_t>(it - rows.begin());
    }

    // How often the index part of a module was asked for.
    int IndexRequests(const std::string& name)
    {
        const auto requests = m_service.Server().Requests();
        return static_cast<int>(std::count_if(requests.begin(), requests.end(), [&](const auto& request) {
            // An attempt begins with the part ".000", so counting it counts the attempts and not
            // the number of parts.
            return request.Path.find("/_package/" + name + "/") != std::string::npos &&
                   request.Path.ends_with(".000");
        }));
    }
    int PackageRequests()
    {
        const auto requests = m_service.Server().Requests();
        return static_cast<int>(std::count_if(requests.begin(), requests.end(), [](const auto& request) {
            // Counts every part of every module; zero means the run did not touch the download
            // area at all.
            return request.Path.find("/_package/") != std::string::npos;
        }));
    }
    int ListRequests() const
    {
        const auto commands = m_service.Commands();
        return static_cast<int>(std::count_if(commands.begin(), commands.end(), [](const auto& received) {
            // The semicolon belongs to the test: without it "getmodulesbydate" would be counted as
            // well.
            return received.Command.starts_with("CMD=getmodules;");
        }));
    }

    test::TempFolder m_root{"zorvane modules"};
    test::TempFolder m_area{"zorvane-area"};
    fs::path m_program;
    test::ScriptedService m_service;
    test::ScriptedPrompter m_prompter;
    test::RecordingModuleView m_view;
    BufferLogSink m_sink;
    // What follows refers to the view, prompter, sink and service above, and each object to some
    // made before it. Reverse destruction takes the installer down first, so keep the order.
    std::unique_ptr<InstallerSession> m_session;
    std::unique_ptr<TDM> m_dm;
    std::unique_ptr<HttpPartFetcher> m_fetcher;
    std::unique_ptr<Downloader> m_downloader;
    std::unique_ptr<ModuleCatalogue> m_catalogue;
    std::unique_ptr<ModuleInstaller> m_installer;
};

TEST_F(ModuleInstallerTest, MarkedRowsLandInTheirFoldersAndTheGridIsLoadedAgain)
{
    Start();
    // Must be on disk before Offer, because the load compares versions; written later, Equal would
    // be marked and fetched.
    m_root.Write("inst/release/Equal.pver", "version=1.0\r\n");
    Publish("Tools", "1.2", test::ZipBuilder().File("bin/run.txt", "run").File("readme.txt", "tools"));
    // A single-file module whose file has the name of its own download.
    Publish("helper.php", "2.0", test::ZipBuilder().File("helper.php", "<?php // 2.0"));
    // Equal and Zero are published too, so the missing requests further down prove that they were
    // skipped and not that they failed.
    Publish("Equal", "1.0", test::ZipBuilder().File("equal.txt", "x"));
    Publish("Zero", "0", test::ZipBuilder().File("zero.txt", "x"));
    Offer({Record("Tools", "1.2", "tools", "Folder"), Record("helper.php", "2.0", "[%instance%]", "File"),
           Record("Equal", "1.0", "release", "File"), Record("Zero", "0", "release", "File")});
    // Marked by hand: a release "0" is never installed.
    m_catalogue->SetMark(Row("Zero"), true);

    const auto outcome = m_installer->InstallMarked(*m_catalogue);

    // The order of the rows, sorted without regard to case: "helper.php" comes before "Tools",
    // although a capital T sorts lower byte by byte and Tools was offered first.
    EXPECT_EQ(outcome.Installed, (Names{"helper.php", "Tools"}));
    EXPECT_TRUE(outcome.AllInstalled());
    EXPECT_EQ(test::ReadFile(m_program / "tools" / "bin" / "run.txt"), "run");
    EXPECT_EQ(test::ReadFile(m_program / "release" / "helper.php"), "<?php // 2.0");
    // The whole file name is kept, extension included, and ".pver" is added to it.
    const auto versionFile = m_program / "release" / "helper.php.pver";
    EXPECT_EQ(test::ReadFile(versionFile), "version=2.0\r\n");
    EXPECT_TRUE(m_view.HasLine("created " + versionFile.string()));
    // A folder module is recorded where the catalogue looks for it; no download leftovers stay.
    EXPECT_EQ(test::ReadFile(m_program / "tools" / "Tools.pver"), "version=1.2\r\n");
    // The archive and the parts drop the module's extension, so "helper.php" leaves "helper.zip"
    // and "helper.000" to look for. The first path is where a version file would lie if the folder
    // module's own location were ignored.
    for (const auto& gone : {m_program / "release" / "Tools.pver", m_program / "tools" / "Tools",
                             m_program / "tools" / "Tools.zip", m_program / "tools" / "Tools.000",
                             m_program / "release" / "helper.zip", m_program / "release" / "helper.000",
                             m_program / "release" / "helper.001"})
        EXPECT_FALSE(fs::exists(gone)) << gone;
    // No index was asked for, so both rows were passed over before any download.
    EXPECT_EQ(IndexRequests("Equal"), 0);
    EXPECT_EQ(IndexRequests("Zero"), 0);

    // The grid holds a fresh load that sees the new version file.
    EXPECT_EQ(ListRequests(), 2);
    // The rows are new objects after the reload, so the row is searched by name again.
    const auto& helper = m_catalogue->Rows().at(Row("helper.php"));
    EXPECT_EQ(helper.Installed, "2.0");
    EXPECT_EQ(helper.Mark, "N");
    EXPECT_EQ(m_catalogue->Rows().at(Row("Tools")).Mark, "N");
    EXPECT_EQ(m_catalogue->Rows().at(Row("Tools")).Installed, "1.2");
    EXPECT_EQ(m_view.Lines.back(), "All done");
    // The window says the closing words, not the run: the command line has no form to close.
    for (const auto& text : m_prompter.Texts())
        EXPECT_NE(text, ModuleInstaller::kDoneText);

    const std::string log = test::ReadFile(m_session->Log().LogFilePath());
    // The log may name the address and the target of a package but not its key, which is checked
    // below with the start of "k-helper.php", in the window's lines as well as in the log.
    const std::string address =
        protocol::PackageNaming::ModulePackageAddress(m_service.Base(), "helper.php", "2.0");
    EXPECT_NE(
        log.find("download " + address + " to " + (m_program / "release" / "helper.000").string() + "\r\n"),
        std::string::npos)
        << log;
    for (const auto& line : m_view.Lines)
        EXPECT_EQ(line.find("k-helper"), std::string::npos) << line;
    EXPECT_EQ(log.find("k-helper"), std::string::npos);
    EXPECT_GT(m_view.Received, 0u);
}

TEST_F(ModuleInstallerTest, AnInstanceModuleOfTypeBetaLandsUnderBeta)
{
    // Without the argument the load would drop the beta row, nothing would be listed and Offer
    // would fail. In beta mode "[%instance%]" stands for the folder "beta", for the module and its
    // version file alike.
    Start("inst", {"/beta"});
    Publish("bee.php", "3.1", test::ZipBuilder().File("bee.php", "bee"));
    Offer({Record("bee.php", "3.1", "[%instance%]", "File", "beta")});

    EXPECT_EQ(m_installer->InstallMarked(*m_catalogue).Installed, Names{"bee.php"});
    EXPECT_EQ(test::ReadFile(m_program / "beta" / "bee.php"), "bee");
    EXPECT_EQ(test::ReadFile(m_program / "beta" / "bee.php.pver"), "version=3.1\r\n");
    EXPECT_FALSE(fs::exists(m_program / "release" / "bee.php"));
}

TEST_F(ModuleInstallerTest, OneFailureCountForTheRun)
{
    Start();
    // Alpha's package cannot be deciphered with the key the catalogue gives, so it cannot be
    // unpacked; Beta and Delta are not published at all.
    Publish("Alpha", "1", test::ZipBuilder().File("alpha.txt", "a"), "another key");
    // The one good package comes after two failing ones in the sorted rows, so it shows that
    // failures do not end the run.
    Publish("Charlie", "1", test::ZipBuilder().File("charlie.txt", "c"));
    Offer({Record("Alpha", "1", "mods", "File"), Record("Beta", "1", "mods", "Folder"),
           Record("Charlie", "1", "mods", "Folder"), Record("Delta", "1", "mods", "Folder")});

    const auto outcome = m_installer->InstallMarked(*m_catalogue);

    // The first failing row is tried three times; after that every failing row once.
    EXPECT_EQ(IndexRequests("Alpha"), 3);
    EXPECT_EQ(IndexRequests("Beta"), 1);
    EXPECT_EQ(IndexRequests("Charlie"), 1);
    EXPECT_EQ(IndexRequests("Delta"), 1);
    // "failed" only once it has: the attempts before say they are retried.
    EXPECT_EQ(m_view.CountLines("Download Alpha: retrying"), 2);
    EXPECT_EQ(m_view.CountLines("Download Alpha failed"), 1);
    EXPECT_EQ(m_view.CountLines("Download Beta failed"), 1);
    EXPECT_EQ(m_view.CountLines("Download Delta failed"), 1);
    EXPECT_EQ(outcome.Installed, Names{"Charlie"});
    // Alpha is named once, not once for each attempt.
    EXPECT_EQ(outcome.Failed, (Names{"Alpha", "Beta", "Delta"}));
    EXPECT_FALSE(outcome.AllInstalled());
    // A package that could not be unpacked is not installed: no version file, nothing of it left.
    EXPECT_FALSE(fs::exists(m_program / "mods" / "Alpha.pver"));
    Names left;
    for (const auto& entry : fs::directory_iterator(m_program / "mods"))
        left.push_back(entry.path().filename().string());
    // A directory is read in no fixed order, so the names are sorted before they are compared; the
    // capital C then comes first.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (Names{"Charlie.pver", "charlie.txt"}));
}

// The disk's failure is not the network's: one attempt, its reason named, "failed" once.
TEST_F(ModuleInstallerTest, AFullDiskIsNamedAndNotRetried)
{
    Start();
    Publish("Tools", "1", test::ZipBuilder().File("t.txt", std::string(5000, 't')));
    Offer({Record("Tools", "1", "tools", "Folder")});
    // Simulates the full disk by reporting no free bytes, so the result does not depend on the
    // machine.
    m_installer->Transfer().SetFreeSpace([](const fs::path&) { return std::optional<std::uint64_t>(0); });

    const auto outcome = m_installer->InstallMarked(*m_catalogue);

    EXPECT_EQ(outcome.Failed, Names{"Tools"});
    // The index is still fetched, once; the row ends at the space check after it, and no further
    // attempt is made.
    EXPECT_EQ(IndexRequests("Tools"), 1);
    EXPECT_EQ(m_view.CountLines("Download Tools: retrying"), 0);
    EXPECT_EQ(m_view.CountLines("Download Tools failed"), 1);
    EXPECT_TRUE(std::any_of(m_view.Lines.begin(), m_view.Lines.end(), [&](const std::string& line) {
        // Compared up to the colon only, as what follows varies with the package.
        return line.starts_with("Not enough space in " + (m_program / "tools").string() + ": ");
    }));
    EXPECT_FALSE(fs::exists(m_program / "tools" / "t.txt"));
}

TEST_F(ModuleInstallerTest, AnInstallerInADevelopmentFolderInstallsOneLevelUp)
{
    // Written in capitals, so the name of the folder is matched without regard to case.
    Start("DEVELOPMENT");
    Publish("tool", "4", test::ZipBuilder().File("tool.txt", "tool"));
    Publish("x.php", "1.0", test::ZipBuilder().File("x.php", "x"));
    Offer({Record("tool", "4", "tools", "Folder"), Record("x.php", "1.0", "[%instance%]", "File")});

    EXPECT_TRUE(m_installer->InstallMarked(*m_catalogue).AllInstalled());
    // The files land next to the program folder, while their version files stay inside it. The two
    // places must not be merged: the catalogue looks below the program folder and would offer the
    // module again.
    EXPECT_EQ(test::ReadFile(m_root.Path() / "tools" / "tool.txt"), "tool");
    EXPECT_EQ(test::ReadFile(m_root.Path() / "release" / "x.php"), "x");
    EXPECT_FALSE(fs::exists(m_program / "tools" / "tool.txt"));
    // Version files and the catalogue's look-ups stay below the program folder.
    EXPECT_EQ(test::ReadFile(m_program / "release" / "x.php.pver"), "version=1.0\r\n");
    EXPECT_EQ(test::ReadFile(m_program / "tools" / "tool.pver"), "version=4\r\n");
    EXPECT_EQ(m_catalogue->Rows().at(Row("tool")).Installed, "4");
    EXPECT_FALSE(fs::exists(m_root.Path() / "release" / "x.php.pver"));
    EXPECT_EQ(m_catalogue->Rows().at(Row("x.php")).Installed, "1.0");
}

// "development" counts only as the whole last folder of the program folder.
TEST_F(ModuleInstallerTest, DevelopmentInsideAFolderNameStaysInTheInstallation)
{
    // The word is only part of a name here, and of a parent folder at that, so neither moves the
    // target one level up.
    Start("mydevelopment/inst");
    Publish("tool", "4", test::ZipBuilder().File("tool.txt", "tool"));
    Offer({Record("tool", "4", "tools", "Folder")});

    EXPECT_TRUE(m_installer->InstallMarked(*m_catalogue).AllInstalled());
    EXPECT_EQ(test::ReadFile(m_program / "tools" / "tool.txt"), "tool");
    Names beside;
    for (const auto& entry : fs::directory_iterator(m_root.Path()))
        beside.push_back(entry.path().filename().string());
    EXPECT_EQ(beside, Names{"mydevelopment"});
}

// One rule puts a module's files and its version file: where the file lands, the catalogue finds
// its version, so it is not offered again; a location inside the installation through ".." is as
// good as any.
TEST_F(ModuleInstallerTest, TheVersionFileLiesBesideTheModulesFileAndIsFoundThere)
{
    Start();
    // Only the last part of the name becomes the file: "sub/deep.php" lands as "deep.php" in the
    // location's folder, with no folder "sub".
    Publish("sub/deep.php", "2", test::ZipBuilder().File("deep.php", "deep"));
    Publish("up.php", "5", test::ZipBuilder().File("up.php", "up"));
    // "[%instance%]\.." is release/.., which is the program folder itself and thus still inside.
    // One step more would leave it, as row "d" of the test below does.
    Offer({Record("sub/deep.php", "2", Escaped("[%instance%]\\plugins"), "File"),
           Record("up.php", "5", Escaped("[%instance%]\\.."), "File")});

    EXPECT_TRUE(m_installer->InstallMarked(*m_catalogue).AllInstalled());
    EXPECT_EQ(test::ReadFile(m_program / "release" / "plugins" / "deep.php"), "deep");
    EXPECT_EQ(test::ReadFile(m_program / "release" / "plugins" / "deep.php.pver"), "version=2\r\n");
    EXPECT_EQ(test::ReadFile(m_program / "up.php"), "up");
    EXPECT_EQ(test::ReadFile(m_program / "up.php.pver"), "version=5\r\n");
    // The reload after the run finds both installed: nothing is proposed again.
    EXPECT_EQ(m_catalogue->Rows().at(Row("sub/deep.php")).Installed, "2");
    EXPECT_EQ(m_catalogue->Rows().at(Row("up.php")).Installed, "5");
}

TEST_F(ModuleInstallerTest, LocationsAndNamesThatLeaveTheInstallationAreRefused)
{
    Start();
    // Names and locations are both covered, since either can lead outside: "d" climbs twice from
    // release, "..\e" does it by name alone. "ZORVLOG.TXT" and "defaultconn.ifo." stand for other
    // spellings of the same file, as Windows ignores case and a trailing dot.
    const struct
    {
        std::string Name;
        std::string Location;
    } rows[] = {
        {"a", "..\\outside"},
        {"c", "C:\\x"},
        // Absolute forms are not taken back inside: they name no folder of the installation.
        {"abs", "/tmp/x"},
        {"abs2", "\\release\\b"},
        {"d", "[%instance%]\\..\\..\\x"},
        {"..\\e", ""},
        {"f/../../g", "mods"},
        {"bundle.zip", "mods"},
        // Files of the installer itself.
        {"zorvane.ini", "release"},
        {"ZORVLOG.TXT", ""},
        {"defaultconn.ifo.", "release\\ifo"},
        {"zorvane-cli", ""},
        {"zorvane.lock", ""},
        {"Other.pver", "release"},
    };
    std::vector<std::string> records;
    for (const auto& row : rows) {
        // Each one is published under its refused name, so a failure cannot be put down to a
        // package that is not there.
        Publish(row.Name, "1", test::ZipBuilder().File("evil.txt", "x"));
        records.push_back(Record(Escaped(row.Name), "1", Escaped(row.Location), "File"));
    }
    Offer(records);
    // The catalogue lists all of them; it is the installer that refuses. A row dropped earlier
    // would make the checks below pass for nothing.
    ASSERT_EQ(m_catalogue->Rows().size(), std::size(rows));

    const auto outcome = m_installer->InstallMarked(*m_catalogue);

    EXPECT_EQ(outcome.Failed.size(), std::size(rows));
    // The refusal comes before the first request, so nothing of such a module is even downloaded.
    EXPECT_EQ(PackageRequests(), 0);
    for (const auto& row : rows)
        EXPECT_GE(m_view.CountLines("Download " + row.Name + " failed"), 1) << row.Name;
    // The message quotes the location as it was sent, backslash included, and not a path worked
    // out from it.
    EXPECT_TRUE(
        m_view.HasLine("Refused module a: its location \"..\\outside\" leaves the installation folder"));
    EXPECT_TRUE(m_view.HasLine("Refused module zorvane.ini: zorvane.ini is a file of the installer"));
    EXPECT_TRUE(m_view.HasLine("Refused module zorvane.lock: zorvane.lock is a file of the installer"));
    // Nothing next to the installation, nothing of the packages in it.
    Names beside;
    for (const auto& entry : fs::directory_iterator(m_root.Path()))
        beside.push_back(entry.path().filename().string());
    EXPECT_EQ(beside, Names{"inst"});
    // Searches the whole program folder, because a location that was cut down to something inside
    // would also be wrong.
    for (const auto& entry : fs::recursive_directory_iterator(m_program))
        EXPECT_NE(entry.path().filename(), "evil.txt") << entry.path();
}

TEST_F(ModuleInstallerTest, NothingIsInstalledWhileTheIdeRuns)
{
    Start();
    Publish("Tools", "1", test::ZipBuilder().File("t.txt", "t"));
    Offer({Record("Tools", "1", "tools", "Folder")});
    test::TempFolder ideFolder("zorvane-ide");
    // A real process with the IDE's program name, kept alive by "--stay". It runs in a folder of
    // its own, declared before it so that the process is gone before its folder is removed.
    test::ChildProcess ide(test::InstallStandIn(ideFolder.Path() / "zorvaneide"), {"--stay"},
                           ideFolder.Path());
    test::WaitForStarts(ideFolder.Path(), 1);
    ProcessControl processes;
    // The check holds a reference to the local ProcessControl, so the installer must not run again
    // once this test body has ended.
    m_installer->SetIdeCheck([&processes] { return processes.ListIdeProcesses(); });

    const auto outcome = m_installer->InstallMarked(*m_catalogue);

    EXPECT_TRUE(outcome.IdeRunning);
    EXPECT_TRUE(m_view.EndRequested);
    ASSERT_EQ(m_prompter.Prompts().size(), 1u);
    EXPECT_EQ(m_prompter.Prompts()[0].Id, ModuleInstaller::kIdeRunningId);
    EXPECT_EQ(m_prompter.Prompts()[0].Text,
              "Zorvane IDE is currently running. Please close Zorvane before installing the new version");
    EXPECT_EQ(PackageRequests(), 0);
    // Just the load by Offer: a run that is stopped does not load the grid again.
    EXPECT_EQ(ListRequests(), 1);
    EXPECT_FALSE(fs::exists(m_program / "tools"));
}

} // namespace
} // namespace zorvane

namespace zorvane {
namespace {

// A module is installed again (a newer version, or a review that proposes it once more): the
// installed folder or file has the package's own name and must not get in the way, and a package
// that turns out broken must not cost the installed file.
TEST_F(ModuleInstallerTest, ReinstallingAModuleReplacesItAndABrokenPackageKeepsTheOldOne)
{
    Start();
    // The package holds a folder named like the module, so the second installation meets
    // "snippets" already in its place.
    Publish("snippets", "1.0", test::ZipBuilder().File("snippets/a.txt", "one"));
    Publish("helper.php", "1.0", test::ZipBuilder().File("helper.php", "<?php // 1.0"));
    Offer({Record("snippets", "1.0", "release\\\\modules", "Folder"),
           Record("helper.php", "1.0", "release", "File")});
    // The first installation is the ground for the rest, so the test stops here if it fails.
    ASSERT_TRUE(m_installer->InstallMarked(*m_catalogue).AllInstalled());

    Publish("snippets", "1.1", test::ZipBuilder().File("snippets/a.txt", "two"));
    Publish("helper.php", "1.1", test::ZipBuilder().File("helper.php", "<?php // 1.1"));
    // The new list has to be loaded after the first run, so that 1.1 is compared with the recorded
    // 1.0 and the rows are marked again.
    Offer({Record("snippets", "1.1", "release\\\\modules", "Folder"),
           Record("helper.php", "1.1", "release", "File")});
    ASSERT_TRUE(m_installer->InstallMarked(*m_catalogue).AllInstalled());
    EXPECT_EQ(test::ReadFile(m_program / "release" / "modules" / "snippets" / "a.txt"), "two");
    EXPECT_EQ(test::ReadFile(m_program / "release" / "helper.php"), "<?php // 1.1");

    // Published with a key the catalogue does not give: the download works and the failure comes
    // only after it, when the old file must still be there.
    Publish("helper.php", "1.2", test::ZipBuilder().File("helper.php", "<?php // 1.2"), "another key");
    Offer({Record("helper.php", "1.2", "release", "File")});
    EXPECT_FALSE(m_installer->InstallMarked(*m_catalogue).AllInstalled());
    EXPECT_EQ(test::ReadFile(m_program / "release" / "helper.php"), "<?php // 1.1");
    // The record stays at 1.1 together with the file. Had it moved to 1.2, the next load would
    // take the module as up to date and not offer it again.
    EXPECT_EQ(test::ReadFile(m_program / "release" / "helper.php.pver"), "version=1.1\r\n");
}

} // namespace
} // namespace zorvane

namespace zorvane {
namespace {

// A damaged or refused package installs nothing of itself and records no version; once the
// service is right again, the next run installs it.
TEST_F(ModuleInstallerTest, ADamagedOrRefusedPackageInstallsNothing)
{
    Start();
    // Where a package of version 1 lies in the area the service hands out, so that a test can
    // change a part after it was published.
    const auto folder = [&](const std::string& name) {
        return m_area.Path() / "dl" / "software" / "_package" / name / "v1";
    };
    Publish("flip.php", "1",
            test::ZipBuilder().File("flip.php", "flip").File("more.txt", std::string(300, 'm')));
    {
        // One byte of the second part flipped in the download area.
        const auto part = folder("flip.php") / "flip.php.002";
        std::string bytes = test::ReadFile(part);
        // An exclusive or with a value other than zero always changes the byte, whatever it was
        // before.
        bytes[3] = static_cast<char>(bytes[3] ^ 0x20);
        // The temporary stream is closed at the end of this statement, so the changed part is
        // complete on disk before the service reads it.
        std::ofstream(part, std::ios::binary | std::ios::trunc) << bytes;
    }
    Publish("empty.php", "1", test::ZipBuilder());
    // A good file next to a named pipe: the pipe has to bring down the whole package, not just its
    // own entry.
    Publish("fifo.php", "1", test::ZipBuilder().File("fifo.php", "good").Fifo("pipe"));
    Publish("bomb.php", "1",
            test::ZipBuilder().File("bomb.php", "good").File("zeros", std::string(60000, '0')));
    // The 60000 characters of "zeros" are far above the 20000 set here, while the other packages
    // stay well below it.
    m_installer->Transfer().SetArchiveLimits({100, 20000});
    Offer({Record("flip.php", "1", "mods", "File"), Record("empty.php", "1", "mods", "File"),
           Record("fifo.php", "1", "mods", "File"), Record("bomb.php", "1", "mods", "File")});

    const auto outcome = m_installer->InstallMarked(*m_catalogue);

    EXPECT_EQ(outcome.Failed, (Names{"bomb.php", "empty.php", "fifo.php", "flip.php"}));
    // Either the folder was never made or it was emptied again; both mean that nothing of the four
    // packages is left, the good files beside the bad entries included.
    EXPECT_TRUE(!fs::exists(m_program / "mods") || fs::is_empty(m_program / "mods"));
    for (const char* name : {"flip.php", "empty.php", "fifo.php", "bomb.php"})
        EXPECT_FALSE(fs::exists(m_program / "mods" / (std::string(name) + ".pver"))) << name;

    // Writes the parts anew, which undoes the changed byte; only then can the second run succeed.
    Publish("flip.php", "1",
            test::ZipBuilder().File("flip.php", "flip").File("more.txt", std::string(300, 'm')));
    Offer({Record("flip.php", "1", "mods", "File")});
    EXPECT_TRUE(m_installer->InstallMarked(*m_catalogue).AllInstalled());
    EXPECT_EQ(test::ReadFile(m_program / "mods" / "flip.php"), "flip");
    EXPECT_EQ(test::ReadFile(m_program / "mods" / "flip.php.pver"), "version=1\r\n");
    Names left;
    for (const auto& entry : fs::directory_iterator(m_program / "mods"))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    // A module of kind "File" still brings every file of its package, so "more.txt" belongs here,
    // and nothing from the failed run does.
    EXPECT_EQ(left, (Names{"flip.php", "flip.php.pver", "more.txt"}));
}

// A module package joined before a kill is deciphered from its joined file on the next run.
// No digest of a module's archive is named: a joined package left on disk proves nothing and
// is fetched again rather than trusted.
TEST_F(ModuleInstallerTest, AJoinedPackageLeftOnDiskIsFetchedAgain)
{
    Start();
    Publish("res.php", "2", test::ZipBuilder().File("res.php", "resumed"));
    const auto folder = m_area.Path() / "dl" / "software" / "_package" / "res.php" / "v2";
    std::string joined;
    // Joins the numbered parts from 1 until a number is not there. Part 0 is the index and does
    // not belong to the joined file.
    for (unsigned part = 1; fs::exists(folder / ("res.php." + protocol::PackageNaming::PartNumber(part)));
         ++part)
        joined += test::ReadFile(folder / ("res.php." + protocol::PackageNaming::PartNumber(part)));
    // Put under the name and in the folder where the installer would have left it, and complete,
    // so an installer that reused it could succeed without any request.
    m_root.Write("inst/release/res.php.download", joined);
    Offer({Record("res.php", "2", "release", "File")});

    EXPECT_TRUE(m_installer->InstallMarked(*m_catalogue).AllInstalled());
    // One request for the index shows that the package was fetched again, and that the first
    // attempt was enough despite the file in the way.
    EXPECT_EQ(IndexRequests("res.php"), 1);
    EXPECT_EQ(test::ReadFile(m_program / "release" / "res.php"), "resumed");
    EXPECT_FALSE(fs::exists(m_program / "release" / "res.php.download"));
}

} // namespace
} // namespace zorvane
