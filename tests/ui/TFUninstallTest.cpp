/*
 * Clicks through the uninstall window as a user would and checks the messages, the commands sent,
 * the dialog result and the files left on disk. The fixture lays out a sample installation in
 * temporary folders, then builds the session, the data module and the window in that order, since
 * each is built from the ones before it. Widgets are found by object name and driven with real key
 * and mouse events, while a scripted prompter records the messages and gives the prepared answers.
 * One test swaps the removal step for a fixed report, so that the closing message can be compared
 * word for word.
 */
#include "ui/uninstall/TFUninstall.h"

#include "client/TDM.h"
#include "session/InstallerSession.h"
#include "support/SampleInstallation.h"
#include "support/ScriptedPrompter.h"
#include "support/ScriptedService.h"
#include "support/TempFolder.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace zorvane::ui {
namespace {

class TFUninstallTest : public ::testing::Test
{
protected:
    TFUninstallTest()
    {
        test::MakeSampleInstallation(m_program.Path(), m_outside.Path());
        ProgramContext context;
        context.ProgramFolder = m_program.Path();
        context.PrimaryBase = m_service.Base();
        context.MirrorBase = m_service.Base("/mirror/");
        m_session = std::make_unique<InstallerSession>(context, &m_sink);
        // FormCreate runs before the hosts and the log are taken from the session for the data
        // module.
        m_session->FormCreate();
        m_dm = std::make_unique<TDM>(ServiceHosts::Of(*m_session), m_session->Log(), m_prompter,
                                     HttpOptions{m_service.CaFile().string()});
        m_window = std::make_unique<TFUninstall>(*m_session, *m_dm, m_prompter);
        m_window->show();
    }

    QLineEdit* Edit(const char* name) const { return m_window->findChild<QLineEdit*>(name); }
    void Tick(const char* box) const { m_window->findChild<QCheckBox*>(box)->setChecked(true); }
    void ClickUninstall() const
    {
        QTest::mouseClick(m_window->findChild<QPushButton*>("BBUninstall"), Qt::LeftButton);
    }
    // The release folder stands for the whole installation: it is gone after a Yes and still there
    // after a No or Escape.
    bool Installed() const { return std::filesystem::exists(m_program.Path() / "release"); }

    // Members are destroyed in reverse order, so the window goes before the data module, session,
    // sink and prompter it was built from, and the folders go last.
    test::TempFolder m_program{"zorvane-uninstall-window"};
    test::TempFolder m_outside{"zorvane-outside"};
    test::ScriptedService m_service;
    test::ScriptedPrompter m_prompter;
    BufferLogSink m_sink;
    std::unique_ptr<InstallerSession> m_session;
    std::unique_ptr<TDM> m_dm;
    std::unique_ptr<TFUninstall> m_window;
};

TEST_F(TFUninstallTest, MessagesInOrderNoKeepsTheWindowOpenYesClosesIt)
{
    EXPECT_EQ(m_window->windowTitle(), "Uninstall");
    EXPECT_EQ(m_window->size(), QSize(509, 229));
    EXPECT_EQ(Edit("EPassword")->echoMode(), QLineEdit::Password);
    // Typed key by key in mixed case: the field itself must turn the letters to lower case.
    QTest::keyClicks(Edit("EUserId"), "Ada@Example.ORG");
    EXPECT_EQ(Edit("EUserId")->text(), "ada@example.org");

    // Three clicks that must stop before the service is asked. With nothing ticked the
    // confirmation is missing; with CBRemove ticked the password is missing; with the password
    // given, CBUninstall is still unticked, so the first message returns.
    ClickUninstall();
    Tick("CBRemove");
    ClickUninstall();
    Edit("EPassword")->setText("secret");
    ClickUninstall();
    EXPECT_TRUE(m_service.Commands().empty());
    EXPECT_EQ(m_prompter.Texts(),
              (std::vector<std::string>{UninstallWorkflow::kNotConfirmed, UninstallWorkflow::kNoPassword,
                                        UninstallWorkflow::kNotConfirmed}));

    m_service.Reply("verifyuser", R"({"result":"true"})");
    Tick("CBUninstall");
    m_prompter.Answer(UninstallWorkflow::kQuestionId, PromptButton::No);
    ClickUninstall();
    // This is the first click to pass the local checks, so exactly one command has been sent, and
    // it carries the address in lower case.
    ASSERT_EQ(m_service.Commands().size(), 1u);
    EXPECT_EQ(test::ScriptedService::Field(m_service.Commands()[0].Command, "EMA"), "ada@example.org");
    // Entries 0 to 2 are the three refusals above, so this click adds the data warning at 3 and
    // the question at 4.
    EXPECT_EQ(m_prompter.Texts().at(3), UninstallWorkflow::kDataWarning);
    EXPECT_EQ(m_prompter.Prompts().at(4).Id, UninstallWorkflow::kQuestionId);
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_TRUE(Installed());
    EXPECT_FALSE(m_window->EndRequested());

    m_prompter.Answer(UninstallWorkflow::kQuestionId, PromptButton::Yes);
    ClickUninstall();
    EXPECT_FALSE(m_window->isVisible());
    EXPECT_EQ(m_window->result(), QDialog::Accepted);
    EXPECT_TRUE(m_window->EndRequested());
    EXPECT_FALSE(Installed());
    // A user's own file under htdocs must survive the removal of the release.
    EXPECT_TRUE(std::filesystem::exists(m_program.Path() / "xampp" / "htdocs" / "mine.php"));
}

TEST_F(TFUninstallTest, WhatCouldNotBeDeletedIsShownBeforeTheInstallerEnds)
{
    // The report lists what was removed, what was kept and what could not be deleted, in that
    // order; the message below names the last two. No file is touched, and with CBRemove unticked
    // no password is needed.
    m_window->Workflow().SetRemoval([] {
        return RemovalReport{{"release"}, {"projects", "xampp\\mysql\\data"}, {"xampp\\mysql\\bin"}};
    });
    Tick("CBUninstall");
    m_prompter.Answer(UninstallWorkflow::kQuestionId, PromptButton::Yes);
    ClickUninstall();

    ASSERT_FALSE(m_prompter.Prompts().empty());
    const auto& shown = m_prompter.Prompts().back();
    EXPECT_EQ(shown.Id, UninstallWorkflow::kNotDeletedId);
    EXPECT_EQ(shown.Text,
              "These could not be deleted and are still there; delete them by hand once no program "
              "uses them:\n  xampp\\mysql\\bin\nKept as yours:\n  projects\n  xampp\\mysql\\data");
    // A path that could not be deleted does not hold the installer back: it still ends.
    EXPECT_TRUE(m_window->Workflow().EndRequested());
    EXPECT_FALSE(m_window->isVisible());
}

TEST_F(TFUninstallTest, KeepLiesOutsideTheWindowAndEscapeKeeps)
{
    const auto* keep = m_window->findChild<QPushButton*>("BBCancel");
    EXPECT_EQ(keep->text(), "KEEP");
    // The button's geometry lies wholly outside the window, so it cannot be clicked there; Escape
    // is the way to keep the installation.
    EXPECT_FALSE(m_window->rect().intersects(keep->geometry()));
    QTest::keyClick(m_window.get(), Qt::Key_Escape);
    EXPECT_FALSE(m_window->isVisible());
    EXPECT_EQ(m_window->result(), QDialog::Rejected);
    EXPECT_FALSE(m_window->EndRequested());
    EXPECT_TRUE(Installed());
}

} // namespace
} // namespace zorvane::ui
