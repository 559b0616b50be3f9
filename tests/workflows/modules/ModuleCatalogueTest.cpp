/*
 * Checks how a module listing is built from a service answer and the version files on disk, and
 * how a load drives it. One fixture calls the static ListModules with hand-written JSON and a
 * temporary program folder, so filtering, merging, marks and replay detection are tested without a
 * network. The other sets up a session, a TDM and a recording view against a scripted HTTPS
 * service, logs on where needed, and follows a load from the parking of the PHP folder through the
 * command sent to the rows shown. The constants with the sample answers are shared by both
 * fixtures.
 */
#include "modules/ModuleCatalogue.h"
#include "client/TDM.h"
#include "modules/ModuleVersionFile.h"
#include "protocol/FlatReply.h"
#include "protocol/ModuleCommands.h"
#include "protocol/ReplyFlattening.h"
#include "protocol/SignedText.h"
#include "protocol/TrustedKeys.h"
#include "session/InstallerSession.h"
#include "support/RecordingModuleView.h"
#include "support/ScriptedPrompter.h"
#include "support/ScriptedService.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sstream>

namespace zorvane {
namespace {

namespace fs = std::filesystem;
using Kind = ModuleCatalogue::LoadKind;
using Rows = std::vector<std::string>;

FlatReply Reply(const std::string& json)
{
    // ListModules takes a flattened reply, not JSON, so the sample text goes through the
    // flattening first and the tests can stay in JSON.
    return FlatReply::FromText(protocol::FlattenReply(json));
}

// Mark | name | type | release | older releases | installed | file or folder
Rows Summary(const std::vector<ModuleEntry>& rows)
{
    // Only seven cells are joined. Date, key, location, replay state and archive size are left
    // out, so a test that cares about them must read the entry itself.
    Rows summary;
    for (const auto& row : rows)
        summary.push_back(row.Mark + "|" + row.Name + "|" + row.Type + "|" + row.Release + "|" +
                          row.OlderReleases + "|" + row.Installed + "|" + row.FileOrFolder);
    return summary;
}

// A plain pair first: it reads as a record without module fields and is dropped.
const std::string kCatalogue = R"({"result":"true","modules":[
 {"module_name":"Alpha","module_dt":"2026-03-01 10:00","module_version_type":"release","module_ver":"2.0",
  "passphrase":"k-alpha","module_location":"[%instance%]\\plugins","file_or_folder":"Folder"},
 {"module_name":"ALPHA","module_version_type":"release-7","module_ver":"1.9"},
 {"module_name":"alpha","module_version_type":"beta","module_ver":"2.1b"},
 {"module_name":"Bee","module_version_type":"Beta-x","module_ver":"3.1","module_location":"[%instance%]","file_or_folder":"File"},
 {"module_name":"Gamma","module_version_type":"pre-release-rc1","module_ver":"0.9","module_location":"[%Instance%]\\lib","file_or_folder":"File"},
 {"module_name":"Delta","module_version_type":"pre-release","module_ver":"5","module_location":"release"},
 {"module_name":"Equal","module_version_type":"Release","module_ver":"1.0","module_location":"release","file_or_folder":"File"},
 {"module_name":"Zero","module_version_type":"release","module_ver":"0","module_location":"release"},
 {"module_name":"NoLine","module_version_type":"release","module_ver":"1.1","module_location":"release","file_or_folder":"File"}]})";

// Only modules that are installed here or offered as "0"; and one installed without a version.
const std::string kInstalledOnly = R"({"modules":[
 {"module_name":"Equal","module_version_type":"release","module_ver":"1.0","module_location":"release"},
 {"module_name":"Zero","module_version_type":"release","module_ver":"0","module_location":"release"},
 {"module_name":"NoLine","module_version_type":"release","module_ver":"1.1","module_location":"release"}]})";

// Needs neither session nor service: ListModules is static and gets all it works on, the reply and
// the options with the program folder, as arguments.
class ModuleListingTest : public ::testing::Test
{
protected:
    ModuleListingTest()
    {
        // Has the very version the catalogue offers, which makes Equal the installed row that gets
        // the mark "N".
        m_folder.Write("release/Equal.pver", "version=1.0\r\n");
        // The file exists but has no version line. That is a state of its own: the installed cell
        // is then empty by account and "-" by date, not "n.i.".
        m_folder.Write("release/NoLine.pver", "other=x\r\n");
        // Gamma's location is written "[%Instance%]\lib" with a capital I; finding 0.8 here shows
        // that the marker is matched whatever its case.
        m_folder.Write("release/lib/Gamma.pver", "version=0.8\r\n");
    }

    // Sets no keys in the options. The cases that depend on a signature build their own
    // ListOptions instead.
    ModuleCatalogue::Listing List(const std::string& json, Kind kind, bool beta, bool preRelease) const
    {
        return ModuleCatalogue::ListModules(Reply(json), {kind, beta, preRelease, m_folder.Path()});
    }

    test::TempFolder m_folder{"zorvane modules"};
};

// Names are merged without regard to case and types are cut at the hyphen: "ALPHA" of type
// "release-7" becomes the older release ";1.9" of Alpha 2.0, while the beta row "alpha" is
// filtered out before it can take part. The rows come out sorted by name, so Zero follows NoLine
// although the catalogue has it first.
TEST_F(ModuleListingTest, FilterTypesOlderReleasesInstalledVersionsAndMarks)
{
    const struct
    {
        // A reference is enough, since the cases name the constants above, which outlive the
        // table.
        const std::string& Json;
        Kind LoadKind;
        bool Beta;
        bool PreRelease;
        Rows Expected;
        // In these cases it is true exactly where a row is both marked "Y" and "n.i.". Gamma is
        // marked but has 0.8 installed, so it does not count; Zero is marked only in a load by
        // date and counts only there.
        bool NewModules;
    } cases[] = {
        {kCatalogue,
         Kind::ByAccount,
         false,
         false,
         {"Y|Alpha|release|2.0|;1.9|n.i.|Folder", "N|Equal|Release|1.0||1.0|File",
          "Y|NoLine|release|1.1|||File", "N|Zero|release|0||n.i.|"},
         true},
        {kCatalogue,
         Kind::ByDate,
         false,
         false,
         {"Y|Alpha|release|2.0|;1.9|n.i.|", "N|Equal|Release|1.0||1.0|", "Y|NoLine|release|1.1||-|",
          "Y|Zero|release|0||n.i.|"},
         true},
        // Only pre-releases, shown and placed as releases; exactly "pre-release" is cut to "pre".
        {kCatalogue, Kind::ByAccount, false, true, {"Y|Gamma|release|0.9||0.8|File"}, false},
        // Beta mode keeps betas only, even with pre-releases ticked.
        {kCatalogue,
         Kind::ByAccount,
         true,
         true,
         {"Y|alpha|beta|2.1b||n.i.|", "Y|Bee|Beta|3.1||n.i.|File"},
         true},
        {kInstalledOnly,
         Kind::ByAccount,
         false,
         false,
         {"N|Equal|release|1.0||1.0|", "Y|NoLine|release|1.1|||", "N|Zero|release|0||n.i.|"},
         false},
        {kInstalledOnly,
         Kind::ByDate,
         false,
         false,
         {"N|Equal|release|1.0||1.0|", "Y|NoLine|release|1.1||-|", "Y|Zero|release|0||n.i.|"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.LoadKind == Kind::ByDate ? "by date" : "by account")
                                          << " beta " << c.Beta << " pre-release " << c.PreRelease);
        const auto listing = List(c.Json, c.LoadKind, c.Beta, c.PreRelease);
        EXPECT_EQ(Summary(listing.Rows), c.Expected);
        EXPECT_EQ(listing.NewModulesFound, c.NewModules);
    }
}

// With a trusted key an older version than the installed one is taken only as a later statement of
// the publisher's: signed with a date after the installed row's. Otherwise it is an old signed row
// served again: shown as "older", never ticked or installed. Without a key the old rule stands.
TEST_F(ModuleListingTest, AnOlderSignedRowIsAReplayUnlessSignedLater)
{
    // A fixed seed gives the same key pair in every run. The signing key stays in the test; the
    // listing gets just the public half.
    const auto key = *protocol::SigningKey::FromSeedHex(std::string(64, '5'));
    const auto keys = *protocol::TrustedKeys::Parse(key.PublicKeyHex());
    struct Case
    {
        const char* What;
        // Date belongs to the offered row and is part of what gets signed; InstalledDate goes into
        // the version file, where an empty one stands for an installation recorded without a date.
        std::string Offered, Date, InstalledDate;
        // The outcome with a key; without one no row is expected to be a replay.
        bool Replay;
    };
    // The installed version is 2.1 throughout. An offer of 2.10 is newer, though as decimal
    // numbers the two would be equal. A version that cannot be compared is treated like an older
    // one, and an equal date is not a later one.
    const Case cases[] = {
        {"older, signed earlier", "2.0", "2026-11-01", "2026-12-01", true},
        {"older, signed on the same day", "2.0", "2026-12-01", "2026-12-01", true},
        {"older, signed later: a downgrade", "2.0", "2026-12-10", "2026-12-01", false},
        {"newer", "2.2", "2026-11-01", "2026-12-01", false},
        {"10 after 9", "2.10", "2026-11-01", "2026-12-01", false},
        {"not comparable, signed earlier", "2.1-rc", "2026-11-01", "2026-12-01", true},
        {"older, installed without a date", "2.0", "2026-12-10", "", true},
        {"the installed version", "2.1", "2026-11-01", "2026-12-01", false},
    };
    for (const auto& c : cases) {
        // The path comes from the same rule the catalogue looks up with. The row's type
        // "release-3" is cut to "release", so "release" has to be passed here for both to meet at
        // one file.
        const auto versionFile =
            *ModuleVersionFile::CataloguePath(m_folder.Path(), "release", "release", "toolbox");
        // Every case writes the same file again, so the date of the case before does not carry
        // over.
        ModuleVersionFile::Write(versionFile, "2.1", c.InstalledDate);
        protocol::ModuleRelease module{"toolbox", "release-3",          c.Offered, c.Date, "p", "release",
                                       "Folder",  std::string(64, 'a'), {},        "100"};
        // Signed last, because the signed text is made from the row's own fields. A field changed
        // after this line would no longer match its signature.
        module.Signature = key.SignHex(*protocol::ModuleSignedText(module));
        const std::string json = protocol::ModulesReply{{module}}.Json();
        // The same signed answer is listed with and without the key, so a difference between the
        // two can come from the key alone.
        for (const bool trusted : {true, false}) {
            const ModuleCatalogue::ListOptions options{Kind::ByAccount, false, false, m_folder.Path(),
                                                       trusted ? keys : protocol::TrustedKeys()};
            const auto listing = ModuleCatalogue::ListModules(Reply(json), options);
            ASSERT_EQ(listing.Rows.size(), 1u) << c.What;
            const auto& row = listing.Rows.front();
            const bool replay = trusted && c.Replay;
            EXPECT_EQ(row.Replay, replay) << c.What << (trusted ? "" : ", no key");
            // Installable is narrower than choosable: the version already installed is not
            // installable, yet it may still be chosen. A replay is neither.
            EXPECT_EQ(row.IsInstallable(), !replay && c.Offered != "2.1") << c.What;
            EXPECT_EQ(row.IsChoosable(), !replay) << c.What;
            if (replay) {
                EXPECT_EQ(row.Mark, ModuleEntry::kOlder) << c.What;
            }
            EXPECT_EQ(row.ArchiveSize, "100") << c.What;
        }
    }
}

// The cells Summary leaves out, and the lines written while version files are looked up.
TEST_F(ModuleListingTest, RowCellsAndTheLinesOfTheLoadByDate)
{
    const auto byAccount = List(kCatalogue, Kind::ByAccount, false, false);
    const ModuleEntry& alpha = byAccount.Rows.at(0);
    EXPECT_EQ(alpha.Date, "2026-03-01 10:00");
    EXPECT_EQ(alpha.Key, "k-alpha");
    // The row keeps the location as the service sent it, with the marker still in it; it is
    // replaced only when a path is made.
    EXPECT_EQ(alpha.Location, "[%instance%]\\plugins");
    EXPECT_TRUE(byAccount.Lines.empty());

    const auto byDate = List(kCatalogue, Kind::ByDate, false, false);
    const auto release = m_folder.Path() / "release";
    // The lines follow the order of the catalogue, with Zero before NoLine, so they are written
    // before the rows are sorted. Alpha has one line for its two releases, and rows that were
    // filtered out have none.
    EXPECT_EQ(byDate.Lines, (Rows{"verifying " + (release / "plugins" / "Alpha.pver").string(),
                                  "verifying " + (release / "Equal.pver").string(),
                                  "verifying " + (release / "Zero.pver").string(),
                                  "verifying " + (release / "NoLine.pver").string()}));
}

TEST_F(ModuleListingTest, VersionFilesOutsideTheProgramFolderAreNeverRead)
{
    m_folder.Write("outside.pver", "version=9\r\n");
    // The folder has to exist: on Linux a path such as inst/../outside.pver cannot be opened
    // through a folder that is not there, and the test would pass without the check it is about.
    fs::create_directories(m_folder.Path() / "inst");
    const ModuleCatalogue::ListOptions options{Kind::ByAccount, false, false, m_folder.Path() / "inst"};
    // Both rows lead to the file next to "inst", one through its location and the other through
    // its name. The array is called "m" here, so rows are recognised by their fields and not by
    // the name of the list.
    const auto listing = ModuleCatalogue::ListModules(Reply(R"({"m":[
 {"module_name":"outside","module_version_type":"release","module_ver":"9","module_location":".."},
 {"module_name":"..\\outside","module_version_type":"release","module_ver":"9","module_location":""}]})"),
                                                      options);
    // Had the file been read, the installed cell would be 9 and the mark "N", as offered and
    // installed version would agree.
    EXPECT_EQ(Summary(listing.Rows), (Rows{"Y|..\\outside|release|9||n.i.|", "Y|outside|release|9||n.i.|"}));
    // A load by account writes no "verifying" lines, so these two belong to the refused paths, one
    // for each row.
    EXPECT_EQ(listing.Lines.size(), 2u);
}

// Loads through a real HTTPS stand-in of the service.
class ModuleCatalogueTest : public ::testing::Test
{
protected:
    ModuleCatalogueTest()
    {
        ProgramContext context;
        context.ProgramFolder = m_folder.Path();
        context.PrimaryBase = m_service.Base();
        context.MirrorBase = m_service.Base("/mirror/");
        m_session = std::make_unique<InstallerSession>(context, &m_sink);
        m_session->FormCreate();
        m_dm = std::make_unique<TDM>(ServiceHosts::Of(*m_session), m_session->Log(), m_prompter,
                                     HttpOptions{m_service.CaFile().string()});
        m_catalogue = std::make_unique<ModuleCatalogue>(*m_session, *m_dm, m_prompter, m_view, m_view);
    }

    // Writes the account straight into the settings; the password goes out in the command just as
    // it is stored here. A test that leaves this call out covers the load without an account.
    void LogOn()
    {
        m_session->Settings().AccountEmail = "ada@example.org";
        m_session->Settings().AccountPassword = "DIGEST";
    }

    test::TempFolder m_folder{"zorvane modules"};
    test::ScriptedService m_service;
    test::ScriptedPrompter m_prompter;
    test::RecordingModuleView m_view;
    BufferLogSink m_sink;
    // Declared after the sink and before what is built on it. Members are destroyed in reverse
    // order, so the catalogue goes first, then the TDM, then the session, and the sink they log to
    // last.
    std::unique_ptr<InstallerSession> m_session;
    std::unique_ptr<TDM> m_dm;
    std::unique_ptr<ModuleCatalogue> m_catalogue;
};

TEST_F(ModuleCatalogueTest, NothingIsAskedWithoutAnAccount)
{
    EXPECT_EQ(m_catalogue->LoadModuleList(), ModuleCatalogue::LoadResult::NoAccount);
    EXPECT_EQ(m_catalogue->LoadModuleListByDate("2026-04-30"), ModuleCatalogue::LoadResult::NoAccount);
    EXPECT_TRUE(m_service.Commands().empty());
    // The date reaches the view although the load is refused, so it is shown before the account is
    // looked at.
    EXPECT_EQ(m_view.Date, "2026-04-30");
    EXPECT_EQ(m_view.Status, "");
}

TEST_F(ModuleCatalogueTest, BothLoadsSendTheirCommandAndFillTheGrid)
{
    LogOn();
    m_service.Reply("getmodules", kCatalogue);
    m_service.Reply("getmodulesbydate", kCatalogue);

    EXPECT_EQ(m_catalogue->LoadModuleList(), ModuleCatalogue::LoadResult::Listed);
    EXPECT_EQ(m_view.Status, "user: ada@example.org");
    // The nine records shrink to the four release rows of the first listing case.
    EXPECT_EQ(m_view.Rows.size(), 4u);
    EXPECT_EQ(m_catalogue->Rows().at(0).FileOrFolder, "Folder");
    EXPECT_TRUE(m_catalogue->NewModulesFound());
    EXPECT_EQ(m_view.FirstPageShown, 1);

    EXPECT_EQ(m_catalogue->LoadModuleListByDate("2026-04-30"), ModuleCatalogue::LoadResult::Listed);
    EXPECT_EQ(m_view.Date, "2026-04-30");
    // The answer is the same, but a load by date leaves this cell empty, so the rows really were
    // replaced by the second load.
    EXPECT_EQ(m_catalogue->Rows().at(0).FileOrFolder, "");

    const auto commands = m_service.Commands();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].Command, "CMD=getmodules;EMA=ada@example.org;PSW=DIGEST");
    EXPECT_EQ(commands[1].Command, "CMD=getmodulesbydate;EMA=ada@example.org;PSW=DIGEST;TOD=2026-04-30");
}

TEST_F(ModuleCatalogueTest, AnEmptyAnswerKeepsTheRowsButClearsTheFlag)
{
    LogOn();
    m_service.Reply("getmodules", kCatalogue);
    m_catalogue->LoadModuleList();
    ASSERT_TRUE(m_catalogue->NewModulesFound());

    // Takes the place of the catalogue scripted above for the same command.
    m_service.Reply("getmodules", "{}");
    EXPECT_EQ(m_catalogue->LoadModuleList(), ModuleCatalogue::LoadResult::NothingOffered);
    // After an empty answer the rows are still those of the load before while the flag belongs to
    // the new one, so the two must not be read as one state.
    EXPECT_EQ(m_catalogue->Rows().size(), 4u);
    EXPECT_FALSE(m_catalogue->NewModulesFound());
}

TEST_F(ModuleCatalogueTest, TheSharedPreReleaseChoiceTicksTheBoxBeforeFiltering)
{
    LogOn();
    // Set in the session and not in the view: the load has to carry it over to the box first, or
    // the filter would still list the plain releases.
    m_session->PreReleases().Show = true;
    m_service.Reply("getmodules", kCatalogue);
    m_catalogue->LoadModuleList();
    EXPECT_TRUE(m_view.PreReleaseTicked);
    EXPECT_TRUE(m_session->PreReleases().Active);
    // This fixture writes no version files, so Gamma is "n.i." here and not 0.8 as in the listing
    // test.
    EXPECT_EQ(Summary(m_catalogue->Rows()), Rows{"Y|Gamma|release|0.9||n.i.|File"});
}

TEST_F(ModuleCatalogueTest, ParkingThePhpFolder)
{
    const auto xampp = m_folder.Path() / "xampp";
    const auto php = xampp / "php";
    const struct
    {
        const char* Record;   // "xampp\php\zorvane.ver"; nullptr: no "php" folder at all
        const char* Taken;    // folders already beside "php", each holding "keep.txt"
        const char* ParkedAs; // nullptr: not parked
        const char* PromptId; // nullptr: no message
    } cases[] = {
        {nullptr, "", "", nullptr},
        {"folder=php74\r\n", "", "php74", nullptr},
        // A PHP folder parked before the server stack was installed again stays as it is.
        {"folder=php74\r\n", "php74", "php74-2", nullptr},
        {"folder=php74\r\n", "php74 php74-2", "php74-3", nullptr},
        {"version=8\r\n", "", nullptr, ModuleCatalogue::kPhpFolderRefusedId},
        {"folder=..\r\n", "", nullptr, ModuleCatalogue::kPhpFolderRefusedId},
        {"folder=../../elsewhere\r\n", "", nullptr, ModuleCatalogue::kPhpFolderRefusedId},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Record ? c.Record : "no php folder") + " beside: " + c.Taken);
        // Folders parked by the case before would count as taken and shift the number in the next
        // name.
        fs::remove_all(xampp);
        // The session is shared by all cases, so a name parked earlier would otherwise still be in
        // the settings.
        m_session->Settings().ParkedPhpFolder.clear();
        // A prompter and a catalogue of its own for each case, so the messages counted below are
        // those of this case.
        test::ScriptedPrompter prompter;
        ModuleCatalogue catalogue(*m_session, *m_dm, prompter, m_view, m_view);
        if (c.Record)
            m_folder.Write("xampp/php/zorvane.ver", c.Record);
        std::istringstream taken(c.Taken);
        std::vector<std::string> takenNames;
        for (std::string name; taken >> name;) {
            // Each file holds the name of its own folder, so a folder that was overwritten or
            // swapped shows up when it is read back.
            m_folder.Write("xampp/" + name + "/keep.txt", name);
            takenNames.push_back(name);
        }

        // True means the load may go on, not that something was moved: without a "php" folder
        // there is nothing to park and the answer is still true.
        EXPECT_EQ(catalogue.ParkPhpFolder(), c.ParkedAs != nullptr);
        const bool moved = c.Record && c.ParkedAs;
        // Only a refused folder stays where it was. With "php74" and "php74-2" taken, the folder
        // leaves "php" and becomes "php74-3".
        EXPECT_EQ(fs::exists(php), c.Record && !c.ParkedAs);
        if (moved) {
            EXPECT_TRUE(fs::exists(xampp / c.ParkedAs / "zorvane.ver"));
        }
        EXPECT_EQ(m_session->Settings().ParkedPhpFolder, moved ? c.ParkedAs : "");
        for (const auto& name : takenNames)
            EXPECT_EQ(test::ReadFile(xampp / name / "keep.txt"), name);
        if (c.PromptId) {
            ASSERT_EQ(prompter.Prompts().size(), 1u);
            EXPECT_EQ(prompter.Prompts()[0].Id, c.PromptId);
        } else {
            EXPECT_TRUE(prompter.Prompts().empty());
        }
        // The launch reads the name from the settings after the start-up check has read them again.
        if (moved) {
            EXPECT_NE(test::ReadFile(m_folder.Path() / "release" / "zorvane.ini")
                          .find("phpver=" + std::string(c.ParkedAs) + "\r\n"),
                      std::string::npos);
        }
    }
}

TEST_F(ModuleCatalogueTest, APhpFolderThatCannotBeParkedEndsTheLoadBeforeAnyRequest)
{
    LogOn();
    m_folder.Write("xampp/php/zorvane.ver", "folder=..\r\n");
    // The answer is ready, so an empty list of commands can only mean that the load ended before
    // it asked.
    m_service.Reply("getmodules", kCatalogue);
    EXPECT_EQ(m_catalogue->LoadModuleList(), ModuleCatalogue::LoadResult::PhpFolderNotParked);
    EXPECT_TRUE(m_service.Commands().empty());
    EXPECT_EQ(m_view.RowsShown, 0);
    EXPECT_EQ(m_prompter.Count(ModuleCatalogue::kPhpFolderRefusedId), 1);
}

} // namespace
} // namespace zorvane
