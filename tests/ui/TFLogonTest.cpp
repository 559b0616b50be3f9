/*
 * Drives the logon window through its named widgets against a scripted service and checks the
 * error line, the session, the dialog's result and the settings file. The fixture builds a new
 * window for each test, with scripted answers in place of message boxes and a recorder in place of
 * the pause. Most tests set the service's reply, fill in the edits, click a button and then look
 * at the effects. One test outside the fixture uses real message boxes, because it checks which
 * window owns them.
 */
#include "ui/logon/TFLogon.h"
#include "client/TDM.h"
#include "session/InstallerSession.h"
#include "support/ScriptedPrompter.h"
#include "support/ScriptedService.h"
#include "support/ServiceSession.h"
#include "support/TempFolder.h"
#include "ui/widgets/MessageBoxPrompter.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace zorvane::ui {
namespace {

// The order of the members matters: the session helper refers to the service, the prompter and the
// folder declared before it, and the window, declared later, is destroyed before the session and
// TDM it uses.
class TFLogonTest : public ::testing::Test
{
protected:
    TFLogonTest()
    {
        m_window = std::make_unique<TFLogon>(*m_session, *m_dm, m_prompter);
        // Records the requested seconds instead of sleeping, so the tests can check the pause
        // without waiting for it.
        m_window->SetPause([this](int seconds) { m_pauses.push_back(seconds); });
    }

    void Type(const char* edit, const QString& text) { m_window->findChild<QLineEdit*>(edit)->setText(text); }
    void Click(const char* button)
    {
        QTest::mouseClick(m_window->findChild<QPushButton*>(button), Qt::LeftButton);
    }
    QString ErrorLine() const { return m_window->findChild<QLabel*>("lblErr")->text(); }
    std::string Settings() const { return test::ReadFile(m_folder.Path() / "release" / "zorvane.ini"); }

    test::TempFolder m_folder;
    test::ScriptedService m_service;
    test::ScriptedPrompter m_prompter;
    test::ServiceSession m_services{m_service, m_prompter, m_folder.Path()};
    // Points into m_services, which owns the session; the same holds for m_dm.
    InstallerSession* m_session = &m_services.Session();
    TDM* m_dm = &m_services.Dm();
    std::unique_ptr<TFLogon> m_window;
    std::vector<int> m_pauses;
};

TEST_F(TFLogonTest, EmptyPasswordDoesNothing)
{
    Type("EEmail1", "ada@example.org");
    Click("BBLogon");
    // An empty password stops the logon before any command is sent, and it does not count as a
    // failed attempt.
    EXPECT_TRUE(m_service.Commands().empty());
    EXPECT_EQ(m_session->Logon().FailedLogons, 0);
}

TEST_F(TFLogonTest, WrongPasswordsCountAndPauseFromTheFourth)
{
    // Set once, this reply answers all four clicks.
    m_service.Reply("verifyuser", R"({"result":"false"})");
    Type("EEmail1", "ada@example.org");
    Type("EPsw1", "wrong");
    for (int i = 0; i < 4; ++i)
        Click("BBLogon");
    EXPECT_EQ(ErrorLine(), "Invalid credentials");
    EXPECT_EQ(m_session->Logon().FailedLogons, 4);
    // The braces make a vector with the single element 4: the first three failures cause no pause,
    // and the fourth asks for one of four seconds.
    EXPECT_EQ(m_pauses, std::vector<int>{4});
    EXPECT_EQ(m_window->result(), 0);
}

// Neither host answers: the line says so and why, never that the password is wrong.
TEST_F(TFLogonTest, AServiceDownIsNamedNotTakenForWrongCredentials)
{
    // The mirror's port is kept because the error line must contain it, which shows that the
    // mirror was tried as well.
    const std::string mirrorPort = std::to_string(test::UnusedLocalPort());
    m_dm->Hosts() = ServiceHosts("https://127.0.0.1:" + std::to_string(test::UnusedLocalPort()) + "/",
                                 "https://127.0.0.1:" + mirrorPort + "/m/");
    // One scripted answer for each of the two times the question is expected over both clicks, as
    // the count at the end confirms.
    m_prompter.Answer(TDM::kMirrorQuestionId, PromptButton::Yes);
    m_prompter.Answer(TDM::kMirrorQuestionId, PromptButton::No);
    Type("EEmail1", "ada@example.org");
    Type("EPsw1", "secret");
    Click("BBLogon");
    EXPECT_TRUE(ErrorLine().startsWith("Cannot reach the application server: ")) << ErrorLine().toStdString();
    EXPECT_TRUE(ErrorLine().contains(QString::fromStdString(mirrorPort))) << ErrorLine().toStdString();
    EXPECT_FALSE(m_session->Logon().LoggedOn);

    Click("BBPasswordForgotten");
    EXPECT_TRUE(ErrorLine().startsWith("Cannot reach the application server: ")) << ErrorLine().toStdString();
    EXPECT_EQ(m_prompter.Count(TDM::kMirrorQuestionId), 2);
}

TEST_F(TFLogonTest, SuccessStoresTheAccountAndCloses)
{
    m_service.Reply("verifyuser", R"({"result":"TRUE"})");
    m_window->show();
    Type("EEmail1", "ada@example.org");
    Type("EPsw1", "secret");
    Click("BBLogon");
    EXPECT_EQ(m_window->result(), QDialog::Accepted);
    EXPECT_TRUE(m_session->Logon().LoggedOn);
    const std::string settings = Settings();
    EXPECT_NE(settings.find("email=ada@example.org\r\n"), std::string::npos);
    // The password entry is expected to hold a hexadecimal value, not the text that was typed.
    EXPECT_NE(settings.find("inline=E5E9FA1BA31ECD1AE84F75CAAA474F3A663F05F4\r\n"), std::string::npos);
}

TEST_F(TFLogonTest, ActivationPaths)
{
    m_window->show();
    // An address made only of blanks counts as missing, so this click ends at the first message.
    Type("EEmail1", "   ");
    Click("BBActivate");
    Type("EEmail1", "ada@example.org");
    Type("EPsw2", "one");
    Type("EPsw3", "two");
    Click("BBActivate");
    EXPECT_TRUE(m_window->isVisible());
    // The prompter keeps its texts in order, so this also shows that each failed click produced
    // exactly one message.
    EXPECT_EQ(m_prompter.Texts(),
              (std::vector<std::string>{"Please supply your email address", "Passwords do not match"}));

    // Here "false" belongs to "error", so this reply reports success, unlike the "false" result of
    // verifyuser.
    m_service.Reply("setpsw", R"({"error":"false"})");
    Type("EActCode", "CODE1");
    Type("EPsw3", "one");
    Click("BBActivate");
    EXPECT_FALSE(m_window->isVisible());
    // Activation closes the window without logging on, so the dialog must not report Accepted.
    EXPECT_EQ(m_window->result(), QDialog::Rejected);
    EXPECT_EQ(m_prompter.Texts().back(), "Activation request sent, please logon.");
    EXPECT_FALSE(m_session->Logon().LoggedOn);
    EXPECT_NE(Settings().find("email=ada@example.org\r\n"), std::string::npos);
}

// The program's message boxes belong to the window that shows them, not to the main window.
TEST(TFLogonBoxTest, ABoxOfTheLogonBelongsToTheLogon)
{
    test::TempFolder folder;
    test::ScriptedService service;
    test::ScriptedPrompter unused;
    test::ServiceSession services{service, unused, folder.Path()};
    QWidget main;
    main.setObjectName("fpinstmain");
    main.show();
    // The prompter is given the main window as its parent, so the expected owner at the end can
    // only come from the window that is active when the box opens.
    MessageBoxPrompter boxes(&main);
    TFLogon logon(services.Session(), services.Dm(), boxes, &main);
    logon.show();

    QString owner;
    QTimer closer;
    // The click below does not return while the box is open, so the timer has to find and close it
    // from inside the box's own event loop. The cast skips any other modal window.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            owner = box->parentWidget() != nullptr ? box->parentWidget()->objectName() : "none";
            box->close();
        }
    });
    closer.start(20);
    // No e-mail address: "Please supply your email address".
    QTest::mouseClick(logon.findChild<QPushButton*>("BBActivate"), Qt::LeftButton);
    closer.stop();
    EXPECT_EQ(owner, "FLogon");
}

// Changing the tab must carry the stacked pages along.
TEST_F(TFLogonTest, TabsSwitchPages)
{
    auto* tabs = m_window->findChild<QTabBar*>("Tab");
    tabs->setCurrentIndex(1);
    EXPECT_EQ(m_window->findChild<QStackedWidget*>("NB")->currentIndex(), 1);
}

} // namespace
} // namespace zorvane::ui
