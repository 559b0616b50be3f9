/*
 * Tests the modules window from the catalogue the service returns to the files that end up in the
 * program folder. The fixture publishes two real packages, serves them over HTTPS and scripts the
 * catalogue replies, and the window loads its grid while it is being constructed. Tests then
 * change marks, click buttons or choose a date, and compare the grid, the installed files and the
 * requests the server recorded. The last test builds its own setup, because it needs signed
 * releases and a session that trusts their key.
 */
#include "ui/modules/TFModules.h"
#include "CatalogueStore.h"
#include "PackagePublisher.h"
#include "ServiceDatabase.h"
#include "client/TDM.h"
#include "protocol/ModuleCommands.h"
#include "protocol/TrustedKeys.h"
#include "session/InstallerSession.h"
#include "session/ProcessControl.h"
#include "support/ModulePublisher.h"
#include "support/ScriptedPrompter.h"
#include "support/ScriptedService.h"
#include "support/TempFolder.h"

#include <QCalendarWidget>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace zorvane::ui {
namespace {

namespace fs = std::filesystem;

// The grid does not keep this order: helper.php is shown in row 0 and tools in row 1, and the row
// numbers in the tests follow the grid.
const std::string kCatalogue = R"({"modules":[
 {"module_name":"tools","module_dt":"2026-04-01","module_version_type":"release","module_ver":"2",
  "passphrase":"k-tools","module_location":"tools","file_or_folder":"Folder"},
 {"module_name":"helper.php","module_dt":"2026-04-02","module_version_type":"release","module_ver":"1.5",
  "passphrase":"k-helper","module_location":"[%instance%]","file_or_folder":"File"}]})";

// Declared so that the window is destroyed first, then the TDM and the session, and only then the
// service, prompter, log sink and folders they work with.
class TFModulesTest : public ::testing::Test
{
protected:
    TFModulesTest()
    {
        // Name, version and passphrase repeat those in kCatalogue. A change on one side needs the
        // same change on the other, or the catalogue no longer describes the package being served.
        test::PublishModulePackage(m_area.Path(), "tools", "2", "k-tools",
                                   test::ZipBuilder().File("t.txt", "t"));
        test::PublishModulePackage(m_area.Path(), "helper.php", "1.5", "k-helper",
                                   test::ZipBuilder().File("helper.php", "h"));
        m_service.ServeFolder(m_area.Path());
        // The same catalogue answers the plain load and the load by date, so a test has to tell
        // them apart by the command sent, not by the rows.
        m_service.Reply("getmodules", kCatalogue);
        m_service.Reply("getmodulesbydate", kCatalogue);

        ProgramContext context;
        context.ProgramFolder = m_folder.Path();
        context.PrimaryBase = m_service.Base();
        context.MirrorBase = m_service.Base("/mirror/");
        m_session = std::make_unique<InstallerSession>(context, &m_sink);
        m_session->FormCreate();
        // The account must be in place before the window is built, since the window shows it and
        // already sends its first command during construction.
        m_session->Settings().AccountEmail = "ada@example.org";
        m_session->Settings().AccountPassword = "DIGEST";
        // The server's certificate comes from a CA made for this run, so the client has to be
        // given that CA's file.
        m_dm = std::make_unique<TDM>(ServiceHosts::Of(*m_session), m_session->Log(), m_prompter,
                                     HttpOptions{m_service.CaFile().string()});
        m_window = std::make_unique<TFModules>(*m_session, *m_dm, m_prompter, m_processes);
        m_window->SetIdeCheck([] { return std::string(); });
        // Waits return at once, which keeps the install tests fast.
        m_window->SetWait([](std::chrono::milliseconds) {});
    }

    QTableWidget* Grid() const { return m_window->findChild<QTableWidget*>("SGVersions"); }
    // The button's class is a template argument because findChild() matches on type as well as
    // name, and the window has both tool buttons and push buttons.
    template <typename Button> void Click(const char* name)
    {
        QTest::mouseClick(m_window->findChild<Button*>(name), Qt::LeftButton);
    }
    // The grid's rows as "mark name installed".
    std::vector<std::string> Shown() const
    {
        std::vector<std::string> rows;
        for (int row = 0; row < Grid()->rowCount(); ++row) {
            // Column 0 carries the check mark, column 1 the module's name and column 6 the
            // installed version, which reads "n.i." in the tests before anything is installed.
            const bool ticked = Grid()->item(row, 0)->checkState() == Qt::Checked;
            rows.push_back(std::string(ticked ? "Y " : "N ") + Grid()->item(row, 1)->text().toStdString() +
                           " " + Grid()->item(row, 6)->text().toStdString());
        }
        return rows;
    }
    // Counts downloads by path, which leaves out the catalogue commands that go to the same
    // server.
    int PackageRequests()
    {
        int count = 0;
        for (const auto& request : m_service.Server().Requests())
            count += request.Path.find("/_package/") != std::string::npos ? 1 : 0;
        return count;
    }

    test::TempFolder m_folder{"zorvane modules"};
    test::TempFolder m_area{"zorvane-area"};
    test::ScriptedService m_service;
    test::ScriptedPrompter m_prompter;
    BufferLogSink m_sink;
    ProcessControl m_processes;
    std::unique_ptr<InstallerSession> m_session;
    std::unique_ptr<TDM> m_dm;
    std::unique_ptr<TFModules> m_window;
};

TEST_F(TFModulesTest, CreationLoadsAndTheToolButtonsSetAndClearEveryMark)
{
    EXPECT_EQ(m_window->windowTitle(), "Incremental updates");
    EXPECT_TRUE(m_window->NewModulesFound());
    EXPECT_EQ(m_window->findChild<QLabel*>("SB")->text(), "user: ada@example.org");
    // Neither module is installed yet, so both are proposed with a mark.
    EXPECT_EQ(Shown(), (std::vector<std::string>{"Y helper.php n.i.", "Y tools n.i."}));
    EXPECT_EQ(Grid()->item(0, 7)->text(), ""); // the key stays off screen
    EXPECT_TRUE(Grid()->isColumnHidden(7));
    EXPECT_TRUE(Grid()->isColumnHidden(8));

    Click<QToolButton>("ToolButton2");
    EXPECT_EQ(Shown(), (std::vector<std::string>{"N helper.php n.i.", "N tools n.i."}));
    // Nothing marked: nothing fetched, but the grid is loaded again with its proposals.
    Click<QPushButton>("bbUpgrade");
    EXPECT_EQ(PackageRequests(), 0);
    // One command from the window's construction and one from the reload after the click.
    EXPECT_EQ(m_service.Commands().size(), 2u);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"Y helper.php n.i.", "Y tools n.i."}));

    // The marks are cleared first; otherwise the next check would pass even if ToolButton1 did
    // nothing, because the reload had already set them all.
    Click<QToolButton>("ToolButton2");
    Click<QToolButton>("ToolButton1");
    EXPECT_EQ(Shown(), (std::vector<std::string>{"Y helper.php n.i.", "Y tools n.i."}));
}

TEST_F(TFModulesTest, AnEditedMarkDecidesWhatTheTestPageRefreshInstalls)
{
    // Unticked through the grid item itself, as an edit by the user would be, so the test shows
    // that the install reads the grid's present state and not the proposals it was loaded with.
    Grid()->item(1, 0)->setCheckState(Qt::Unchecked); // the user unticks "tools"
    auto* pages = m_window->findChild<QTabWidget*>("PC");
    pages->setCurrentIndex(1);

    Click<QPushButton>("bbInstall1");

    // The catalogue gives this module the location [%instance%], which ends up as the release
    // folder here, while tools would have gone directly under the program folder.
    EXPECT_EQ(test::ReadFile(m_folder.Path() / "release" / "helper.php"), "h");
    EXPECT_FALSE(fs::exists(m_folder.Path() / "tools"));
    // Loaded again after the run: the single-file module now has its version file.
    EXPECT_EQ(Shown(), (std::vector<std::string>{"N helper.php 1.5", "Y tools n.i."}));
    EXPECT_EQ(m_window->findChild<QPlainTextEdit*>("M")->toPlainText().split('\n').last(), "All done");
    EXPECT_EQ(m_prompter.Texts().back(), "Modules loaded, you can close this form.");
    // The run started on page 1 and must end on the first page, where the reloaded grid can be
    // seen.
    EXPECT_EQ(pages->currentIndex(), 0);
    EXPECT_TRUE(m_window->findChild<QPushButton*>("bbUpgrade")->isEnabled());
    EXPECT_NE(m_window->findChild<QLabel*>("lblMsg")->text(), "0");
}

TEST_F(TFModulesTest, ADayOnTheCalendarLoadsByDate)
{
    // Setting the date from code makes the calendar emit its selection signal just as a click on a
    // day would, so no mouse position is needed.
    m_window->findChild<QCalendarWidget*>("bbCal")->setSelectedDate(QDate(2026, 4, 30));

    EXPECT_EQ(m_window->findChild<QLabel*>("lblDate")->text(), "2026-04-30");
    const auto commands = m_service.Commands();
    // The first command is the load during construction; the second is the one the date caused.
    // ASSERT stops the test here, as the next line indexes the second element.
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[1].Command, "CMD=getmodulesbydate;EMA=ada@example.org;PSW=DIGEST;TOD=2026-04-30");
    EXPECT_EQ(Grid()->item(0, 9)->text(), "");
}

// With a trusted key, a row changed after it was signed shows as refused, cannot be ticked and is
// skipped; the signed one installs.
TEST(TFModulesSignedTest, ARefusedRowIsShownAsRefusedAndTheOthersInstall)
{
    // Follows one altered release through display, select-all, install and reload, next to an
    // unaltered one that must not be held back by it.
    test::TempFolder data("zorvane-modules-signed");
    test::TempFolder folder("zorvane modules");
    data.Write("trees/tools/tools/t.txt", "t");
    data.Write("trees/extras/extras/e.txt", "e");
    // A new key pair for this run: the publisher signs with it, and the session below receives
    // only the public half.
    const auto key = protocol::SigningKey::Generate();
    std::vector<protocol::ModuleRelease> rows;
    {
        // The inner block closes the database and ends the publisher before the folder is served;
        // only the signed rows outlive it.
        service::ServiceDatabase database(service::ServiceDatabase::FileIn(data.Path()));
        service::CatalogueStore catalogue(database);
        service::PackagePublisher publisher(data.Path(), catalogue, 100);
        publisher.SetSigningKey(key);
        rows.push_back(publisher.PublishModule(
            {"extras", "1.5", "release-3", "2026-04-02", "extras", "Folder", data.Path() / "trees/extras"}));
        rows.push_back(publisher.PublishModule(
            {"tools", "2", "release-3", "2026-04-01", "tools", "Folder", data.Path() / "trees/tools"}));
    }
    // rows[0] is extras, the first one published. Its location changes from "extras" to "tools"
    // while its signature stays the same, so the two no longer agree.
    rows[0].Location = "tools"; // moved after it was signed
    test::ScriptedService service;
    service.ServeFolder(data.Path());
    // The reply is built from the rows in memory, so it carries the changed location and not what
    // the publisher stored.
    service.Reply("getmodules", protocol::ModulesReply{rows}.Json());

    ProgramContext context;
    context.ProgramFolder = folder.Path();
    context.PrimaryBase = service.Base();
    context.MirrorBase = service.Base("/mirror/");
    // This setting makes the session check signatures; the fixture above leaves it unset, and its
    // unsigned rows install.
    context.TrustedKeys = key.PublicKeyHex();
    BufferLogSink sink;
    InstallerSession session(context, &sink);
    session.FormCreate();
    session.Settings().AccountEmail = "ada@example.org";
    session.Settings().AccountPassword = "DIGEST";
    test::ScriptedPrompter prompter;
    TDM dm(ServiceHosts::Of(session), session.Log(), prompter, HttpOptions{service.CaFile().string()});
    ProcessControl processes;
    TFModules window(session, dm, prompter, processes);
    window.SetIdeCheck([] { return std::string(); });
    window.SetWait([](std::chrono::milliseconds) {});

    auto* grid = window.findChild<QTableWidget*>("SGVersions");
    // ASSERT, because the lines below use the items of both rows without checking for null.
    ASSERT_EQ(grid->rowCount(), 2);
    EXPECT_EQ(grid->item(0, 1)->text(), "extras");
    EXPECT_EQ(grid->item(0, 0)->text(), "refused");
    // Without the checkable flag the user has no box to tick, so the refusal does not depend on a
    // mark staying cleared.
    EXPECT_FALSE(grid->item(0, 0)->flags() & Qt::ItemIsUserCheckable);
    EXPECT_EQ(grid->item(1, 0)->checkState(), Qt::Checked);
    // "Select all" does not tick it either.
    QTest::mouseClick(window.findChild<QToolButton*>("ToolButton1"), Qt::LeftButton);
    EXPECT_EQ(grid->item(0, 0)->text(), "refused");

    QTest::mouseClick(window.findChild<QPushButton*>("bbUpgrade"), Qt::LeftButton);
    EXPECT_EQ(test::ReadFile(folder.Path() / "tools" / "tools" / "t.txt"), "t");
    // With the altered location, extras would have been unpacked under tools, so that is the place
    // to look for it.
    EXPECT_FALSE(fs::exists(folder.Path() / "tools" / "extras"));
    // The refusal has to come before the download: not one request may ask for the package of
    // extras.
    for (const auto& request : service.Server().Requests())
        EXPECT_EQ(request.Path.find("/_package/extras/"), std::string::npos) << request.Path;
    const QString memo = window.findChild<QPlainTextEdit*>("M")->toPlainText();
    // The memo must give the reason for the skip, so the user learns why a listed module was not
    // installed.
    EXPECT_TRUE(memo.contains("Skipped: Module extras is not signed by a trusted key")) << memo.toStdString();
    EXPECT_EQ(grid->item(0, 0)->text(), "refused"); // loaded again, still refused
}

} // namespace
} // namespace zorvane::ui
