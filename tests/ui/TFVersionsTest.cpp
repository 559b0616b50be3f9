/*
 * Checks the versions window: which releases it lists, how a chosen row is compared with what is
 * installed, and when an installation is refused or must be confirmed. The window asks the service
 * for the catalogue while it is being built, so account, marker files and replies must be in place
 * before it is opened. From then on the tests change the scripted reply, refresh or click, and
 * read the fields, lights and recorded commands. The signed test builds its own session, because
 * it needs a trusted key that the shared fixture does not pass.
 */
#include "ui/versions/TFVersions.h"
#include "client/TDM.h"
#include "install/DownloadArtefacts.h"
#include "install/InstallSequence.h"
#include "protocol/SignedText.h"
#include "protocol/TrustedKeys.h"
#include "session/InstallerSession.h"
#include "support/ScriptedPrompter.h"
#include "support/ScriptedService.h"
#include "support/ServiceSession.h"
#include "support/TempFolder.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace zorvane::ui {
namespace {

// Two releases, newest first, and one pre-release. Row 9.5 names versions for bin, comp, lib and
// xampp, row 9.4 for bin alone, and 9.6p for none of them, so incomplete rows are covered too.
const char* kCatalogue = R"({"versions":[
 {"deploy_id":"9.5","deploy_date":"2026-12-01","zorv_bin_vid":"9","zorv_bin_subvid":"5","zorv_comp_vid":"9","zorv_comp_subvid":"5","zorv_lib_vid":"9","zorv_lib_subvid":"5","zorv_xampp_vid":"8","zorv_xampp_subvid":"2","zorv_version_type":"Release-3","zorv_dispatch":"std"},
 {"deploy_id":"9.4","deploy_date":"2026-10-01","zorv_bin_vid":"9","zorv_bin_subvid":"4","zorv_version_type":"Release-3","zorv_dispatch":"old"},
 {"deploy_id":"9.6p","zorv_version_type":"Pre-release-3"}]})";

class TFVersionsTest : public ::testing::Test
{
protected:
    // The account and the catalogue are set here, but the window is not opened yet: without an
    // account email it would send no request.
    TFVersionsTest()
    {
        m_session->Settings().AccountEmail = "ada@example.org";
        m_session->Settings().AccountPassword = "DIGEST";
        m_service.Reply("getversions", kCatalogue);
    }

    // Kept apart from the constructor so that a test can first write files or change settings that
    // the window reads while it is built.
    std::unique_ptr<TFVersions> Open()
    {
        return std::make_unique<TFVersions>(*m_session, *m_dm, m_prompter, m_services.Processes());
    }

    // T must be a widget class with text(), and the name must exist, since the result of findChild
    // is used without a check.
    template <typename T> static QString Text(QWidget* window, const char* name)
    {
        return window->findChild<T*>(name)->text();
    }

    // Declaration order matters: m_services is built from the service, the prompter and the
    // folder, and the two pointers below it point into m_services.
    test::TempFolder m_folder;
    test::ScriptedService m_service;
    test::ScriptedPrompter m_prompter;
    test::ServiceSession m_services{m_service, m_prompter, m_folder.Path()};
    InstallerSession* m_session = &m_services.Session();
    TDM* m_dm = &m_services.Dm();
};

TEST_F(TFVersionsTest, GridListsReleasesAndTheFirstRowIsChosen)
{
    m_folder.Write("release/zorvane.ver", "version=9.5\r\n");
    auto window = Open();
    auto* grid = window->findChild<QTableWidget*>("SGVersions");
    // The pre-release 9.6p is left out, so three entries give two rows. This is an ASSERT because
    // item() returns null for a row that does not exist, and the next lines dereference it.
    ASSERT_EQ(grid->rowCount(), 2);
    EXPECT_EQ(grid->item(0, 0)->text(), "9.5");
    EXPECT_EQ(grid->item(1, 8)->text(), "old");
    EXPECT_EQ(window->ChosenReleaseId(), "9.5");
    // The type is shown in lower case without its suffix: "Release-3" becomes "release".
    EXPECT_EQ(Text<QLineEdit>(window.get(), "EType"), "release");
    EXPECT_EQ(Text<QLineEdit>(window.get(), "EInstD"), "std");
    EXPECT_EQ(Text<QLineEdit>(window.get(), "EInstBinVersionI"), "9.5");
    // Bin is 9.5 both in the marker and in the chosen row, so there is nothing to install and the
    // box stays clear. Xampp is offered as 8.2 and this test writes no marker for it, so its box
    // is ticked.
    EXPECT_FALSE(window->findChild<QCheckBox*>("CBBin")->isChecked());
    EXPECT_TRUE(window->findChild<QCheckBox*>("CBXampp")->isChecked());
    EXPECT_FALSE(window->findChild<QCheckBox*>("CBPatch")->isChecked());
    EXPECT_EQ(Text<QLabel>(window.get(), "SB"), "user: ada@example.org");

    // A click on the second row copies it and compares the markers again.
    grid->setCurrentCell(1, 0);
    // setCurrentCell moves the selection without a mouse click, so the handler is called directly.
    window->SGVersionsClick();
    EXPECT_EQ(window->ChosenReleaseId(), "9.4");
    EXPECT_EQ(Text<QLineEdit>(window.get(), "EInstBinVersion"), "9.4");
    // The row offers 9.4 and the marker says 9.5: a difference is enough to tick the box, even
    // when the offered version is the lower one.
    EXPECT_TRUE(window->findChild<QCheckBox*>("CBBin")->isChecked());
}

TEST_F(TFVersionsTest, RefreshWithPreReleasesAndAShorterReply)
{
    auto window = Open();
    window->findChild<QCheckBox*>("cbShowPreReleases")->setChecked(true);
    window->bbInstall1Click();
    // With the box ticked and the list fetched again, 9.6p joins 9.5 and 9.4.
    EXPECT_EQ(window->findChild<QTableWidget*>("SGVersions")->rowCount(), 3);

    // "Beta-3" is neither a release nor a pre-release, so it is not listed even with pre-releases
    // shown, and the reply counts as having no valid version.
    m_service.Reply("getversions", R"({"versions":[{"deploy_id":"9.7","zorv_version_type":"Beta-3"}]})");
    window->bbInstall1Click();
    EXPECT_EQ(window->findChild<QTableWidget*>("SGVersions")->rowCount(), 3); // nothing listed: rows stay
    EXPECT_EQ(Text<QLabel>(window.get(), "SB"), "there are no valid versions available");

    m_service.Reply("getversions", R"({"versions":[{"deploy_id":"9.7","zorv_version_type":"Release-3"}]})");
    window->bbInstall1Click();
    // One valid entry replaces the three old rows, and no row of the longer list may remain below
    // it.
    EXPECT_EQ(window->findChild<QTableWidget*>("SGVersions")->rowCount(), 1);
}

TEST_F(TFVersionsTest, LeftoversLightYellowAndTheDeleteButtonClearsThem)
{
    // Two numbered bin files left in the release folder turn the Bin light yellow, while Lib,
    // which has none, stays blue.
    m_folder.Write("release/bin.000", "1");
    m_folder.Write("release/bin.001", "2");
    auto window = Open();
    window->show();
    // Lets the events that follow show() run before the lights and the warning count are read.
    QApplication::processEvents();
    EXPECT_EQ(window->ComponentLight(ComponentId::Bin), LightColour::Yellow);
    EXPECT_EQ(window->ComponentLight(ComponentId::Lib), LightColour::Blue);
    EXPECT_EQ(m_prompter.Count(DownloadArtefacts::kWarningId), 1);

    QTest::mouseClick(window->findChild<QToolButton*>("SBBinBin"), Qt::LeftButton);
    EXPECT_EQ(window->ComponentLight(ComponentId::Bin), LightColour::Blue);
    EXPECT_FALSE(std::filesystem::exists(m_folder.Path() / "release/bin.000"));
    EXPECT_EQ(test::ReadFile(m_folder.Path() / "release/zorvane.ver"), "version=9.5\r\n");
    // Still one warning: clearing the leftovers must not bring the message up again.
    EXPECT_EQ(m_prompter.Count(DownloadArtefacts::kWarningId), 1);
}

TEST_F(TFVersionsTest, NoAccountNoRequest)
{
    // Cleared after the fixture has set it and before the window opens, so the request is already
    // skipped on opening. The grid stays empty, and asking for the chosen release gives an empty
    // id.
    m_session->Settings().AccountEmail.clear();
    auto window = Open();
    EXPECT_TRUE(m_service.Commands().empty());
    EXPECT_EQ(window->findChild<QTableWidget*>("SGVersions")->rowCount(), 0);
    EXPECT_EQ(window->ChosenReleaseId(), "");
}

// With a trusted key, "Install version" on a release another key signed shows the refusal in the
// window, its memo and a message, and fetches nothing.
TEST(TFVersionsSignedTest, AReleaseAnotherKeySignedIsRefusedInTheWindow)
{
    // Only the public half of the first key reaches the session; the second key signs the release.
    const auto trusted = protocol::SigningKey::Generate();
    const auto other = protocol::SigningKey::Generate();
    test::TempFolder folder;
    test::ScriptedService service;
    test::ScriptedPrompter prompter;
    test::ServiceSession services(service, prompter, folder.Path(), trusted.PublicKeyHex());
    services.Session().Settings().AccountEmail = "ada@example.org";
    services.Session().Settings().AccountPassword = "DIGEST";
    service.Reply("getversions", kCatalogue);
    protocol::ReleaseDownload record{"9.5", "2026-12-01", {}, "Release-3", "std"};
    for (auto& component : record.Components)
        component = {"/9.5/x.dat", "9", "5", "k", std::string(64, 'a')};
    // Signed last, because the signed text is made from the fields filled above. The signature
    // itself is sound for its own key, so the refusal comes from who signed and not from a damaged
    // record.
    record.Signature = other.SignHex(*protocol::ReleaseSignedText(record));
    service.Reply("getversion", protocol::GetVersionReply{{record}}.Json());

    TFVersions window(services.Session(), services.Dm(), prompter, services.Processes());
    window.show();
    QTest::mouseClick(window.findChild<QPushButton*>("bbUpgrade"), Qt::LeftButton);

    const QString refusal = "Release 9.5 is not signed by a trusted key";
    EXPECT_EQ(window.findChild<QLineEdit*>("ESigner")->text(), refusal);
    EXPECT_TRUE(window.findChild<QPlainTextEdit*>("M")->toPlainText().contains(refusal));
    EXPECT_EQ(prompter.Count(InstallSequence::kUntrustedId), 1);
    // Goes through the HTTP requests themselves and not the commands, since a download would show
    // up as a path under /dl/.
    for (const auto& request : service.Server().Requests())
        EXPECT_FALSE(request.Path.find("/dl/") != std::string::npos) << request.Path;
    EXPECT_TRUE(window.isVisible());
    // The window stays usable after the refusal, so another release can be picked.
    EXPECT_TRUE(window.findChild<QPushButton*>("bbUpgrade")->isEnabled());

    // Another row chosen: the field no longer speaks of the refused release.
    auto* grid = window.findChild<QTableWidget*>("SGVersions");
    // Item views take mouse events on their viewport, and visualRect gives the cell in viewport
    // coordinates, so this clicks the middle of row 1, column 0.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualRect(grid->model()->index(1, 0)).center());
    EXPECT_EQ(window.ChosenReleaseId(), "9.4");
    EXPECT_EQ(window.findChild<QLineEdit*>("ESigner")->text(), "");
}

// A row older than the installed release is installed only after the question; No changes nothing.
TEST_F(TFVersionsTest, AnOlderReleaseIsAskedAboutAndNoChangesNothing)
{
    // Set before the window opens. With 9.5 installed, choosing row 9.4 is a step back and must
    // bring up the question.
    m_session->Settings().InstalledVersion = "9.5";
    m_prompter.Answer(InstallSequence::kOlderQuestionId, PromptButton::No);
    auto window = Open();
    window->show();
    auto* grid = window->findChild<QTableWidget*>("SGVersions");
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualRect(grid->model()->index(1, 0)).center());
    ASSERT_EQ(window->ChosenReleaseId(), "9.4");
    QTest::mouseClick(window->findChild<QPushButton*>("bbUpgrade"), Qt::LeftButton);

    EXPECT_EQ(m_prompter.Count(InstallSequence::kOlderQuestionId), 1);
    const auto texts = m_prompter.Texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        "9.4 is older than the installed 9.5. Install the older release?"),
              texts.end());
    // The comparison is on the whole word, so the catalogue request "getversions" is allowed,
    // while "getversion", which asks for one release, would mean that the installation had begun.
    for (const auto& command : m_service.Commands())
        EXPECT_NE(test::ScriptedService::Field(command.Command, "CMD"), "getversion") << command.Command;
    EXPECT_EQ(m_session->Settings().InstalledVersion, "9.5");
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->findChild<QPushButton*>("bbUpgrade")->isEnabled());
}

} // namespace
} // namespace zorvane::ui
