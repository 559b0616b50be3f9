#include "shell/ui/Tfpinstmain.h"
#include "support/TempFolder.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

namespace zorvane::ui {
namespace {

class TfpinstmainTest : public ::testing::Test
{
protected:
    std::unique_ptr<Tfpinstmain> Make(std::vector<std::string> arguments)
    {
        ProgramContext context;
        context.ProgramFolder = m_folder.Path();
        context.Arguments = std::move(arguments);
        context.PrimaryBase = "https://primary.test/";
        context.MirrorBase = "https://mirror.test/m/";
        return std::make_unique<Tfpinstmain>(std::move(context));
    }

    test::TempFolder m_folder{"zorvane ü"};
};

TEST_F(TfpinstmainTest, StartsWithPrimaryHostAndHiddenLog)
{
    auto window = Make({});
    EXPECT_EQ(window->findChild<QLabel*>("lblHost")->text(), "host: Zorvane");
    EXPECT_FALSE(window->findChild<QTabBar*>("TB")->isTabVisible(1));
    EXPECT_EQ(window->windowTitle(), "https://primary.test/");
    EXPECT_EQ(window->Session().SettingsFolder(), m_folder.Path() / "release");
    EXPECT_TRUE(std::filesystem::is_directory(m_folder.Path() / "temp"));
    EXPECT_TRUE(std::filesystem::is_directory(m_folder.Path() / "projects"));
    for (const char* name : {"BBConfig", "BBInstall", "BBIncremental", "BBRun", "BBUninstall"})
        EXPECT_FALSE(window->findChild<QPushButton*>(name)->isEnabled()) << name;
    EXPECT_EQ(window->StatusPanel(0), "Please wait");
}

TEST_F(TfpinstmainTest, BetaAndMirrorInCapitals)
{
    auto window = Make({"/BETA", "/MIRROR"});
    EXPECT_EQ(window->findChild<QLabel*>("lblHost")->text(), "host: Mirror");
    EXPECT_EQ(window->Session().SettingsFolder(), m_folder.Path() / "beta");
    EXPECT_EQ(window->Session().State().ServiceBase, "https://mirror.test/m/");
}

TEST_F(TfpinstmainTest, ShowLogOpensOnTheLogPageWithStartupLines)
{
    auto window = Make({"/showlog"});
    auto* tabs = window->findChild<QTabBar*>("TB");
    EXPECT_TRUE(tabs->isTabVisible(1));
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_EQ(window->findChild<QStackedWidget*>("NB")->currentIndex(), 1);
    const QStringList lines = window->findChild<QPlainTextEdit*>("M")->toPlainText().split('\n');
    ASSERT_GE(lines.size(), 2);
    const auto folder = QString::fromStdString((m_folder.Path() / "").string());
    EXPECT_EQ(lines[0], "userinstalldir => " + folder);
    EXPECT_EQ(lines[1], "ini location:  => " + folder + "release");

    tabs->setCurrentIndex(0);
    EXPECT_EQ(window->findChild<QStackedWidget*>("NB")->currentIndex(), 0);
    tabs->setCurrentIndex(1);
    EXPECT_EQ(window->findChild<QPlainTextEdit*>("M")->toPlainText().split('\n'), lines);
}

TEST_F(TfpinstmainTest, StartupCheckIsQueuedOnceAfterTheFirstShow)
{
    m_folder.Write("xampp/apache/logs/error.log", "old");
    m_folder.Write("xampp/apache/logs/access.log", "old");
    auto window = Make({});
    QApplication::processEvents();
    EXPECT_EQ(window->StartupCheckRuns(), 0);

    window->show();
    EXPECT_EQ(window->StartupCheckRuns(), 0); // posted, not sent
    EXPECT_EQ(window->windowTitle(), "V 9.4.L");
    EXPECT_EQ(window->StatusPanel(1), "V 9.4.L");
    EXPECT_FALSE(std::filesystem::exists(m_folder.Path() / "xampp/apache/logs/error.log"));
    EXPECT_FALSE(std::filesystem::exists(m_folder.Path() / "xampp/apache/logs/access.log"));
    QApplication::processEvents();
    EXPECT_EQ(window->StartupCheckRuns(), 1);

    m_folder.Write("xampp/apache/logs/error.log", "again");
    window->hide();
    window->show();
    QApplication::processEvents();
    EXPECT_EQ(window->StartupCheckRuns(), 1);
    EXPECT_FALSE(std::filesystem::exists(m_folder.Path() / "xampp/apache/logs/error.log"));
}

TEST_F(TfpinstmainTest, MirrorButtonTogglesHostAndQueuesTheCheck)
{
    auto window = Make({"/mirror"});
    auto* mirror = window->findChild<QPushButton*>("BBMirror");
    auto* host = window->findChild<QLabel*>("lblHost");
    QTest::mouseClick(mirror, Qt::LeftButton);
    EXPECT_EQ(host->text(), "host: Zorvane");
    QApplication::processEvents();
    EXPECT_EQ(window->StartupCheckRuns(), 1);
    QTest::mouseClick(mirror, Qt::LeftButton);
    EXPECT_EQ(host->text(), "host: Mirror");
    QApplication::processEvents();
    EXPECT_EQ(window->StartupCheckRuns(), 2);
}

TEST_F(TfpinstmainTest, DisableVersionCheckIsSavedAtOnce)
{
    auto window = Make({});
    QTest::mouseClick(window->findChild<QWidget*>("CBDisableVersion"), Qt::LeftButton);
    const std::string text = test::ReadFile(m_folder.Path() / "release" / "zorvane.ini");
    EXPECT_NE(text.find("versioncheck=N\r\n"), std::string::npos);
}

} // namespace
} // namespace zorvane::ui

#include "support/HelperPrograms.h"
#include "support/ScriptedPrompter.h"

namespace zorvane::ui {
namespace {

TEST(TfpinstmainRunTest, RunStartsTheIdeInTheInstanceFolderAndEndsTheInstaller)
{
    test::TempFolder folder;
    folder.Write("release/zorvane.ini", "[General]\r\nport=" + test::UnusedPort() +
                                            "\r\nxdbgport=" + test::UnusedPort() + "\r\nzorvmysql=n\r\n");
    test::InstallStandIn(folder.Path() / "release" / "zorvaneide");
    ProgramContext context;
    context.ProgramFolder = folder.Path();
    test::ScriptedPrompter prompter;
    Tfpinstmain window(context, &prompter);

    window.BBRunClick();
    EXPECT_TRUE(window.EndRequested());
    const auto starts = test::WaitForStarts(folder.Path() / "release", 1);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].Arguments, std::vector<std::string>{"/ver-9.4"});
    EXPECT_TRUE(prompter.Prompts().empty());
}

} // namespace
} // namespace zorvane::ui
