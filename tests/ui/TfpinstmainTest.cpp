#include "ui/main/Tfpinstmain.h"
#include "client/TDM.h"
#include "install/InstallSequence.h"
#include "startup/StartupCheck.h"
#include "support/FakeProcesses.h"
#include "support/HelperPrograms.h"
#include "support/ScriptedPrompter.h"
#include "support/ScriptedService.h"
#include "support/TempFolder.h"
#include "ui/logon/TFLogon.h"
#include "ui/modules/TFModules.h"
#include "ui/uninstall/TFUninstall.h"
#include "ui/versions/TFVersions.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <gtest/gtest.h>

namespace zorvane::ui {
namespace {

// A program in `folder` started with "/wait", talking to `service` for both hosts.
ProgramContext WaitingAt(const test::TempFolder& folder, const test::ScriptedService& service)
{
    ProgramContext context;
    context.ProgramFolder = folder.Path();
    context.Arguments = {"/wait"};
    context.PrimaryBase = service.Base();
    // Both hosts are the same scripted service, and the mirror is told apart by its path.
    context.MirrorBase = service.Base("/mirror/");
    context.CaBundle = service.CaFile().string();
    return context;
}

// Every tooltip of `window`, wrapped: no line wider than about 400 pixels of the tooltip font.
void ExpectNarrowToolTips(QWidget& window)
{
    // Measured in the font that tooltips are drawn with, since a widget's own font could give
    // other widths.
    const QFontMetrics metrics(QToolTip::font());
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        // A widget without a tooltip yields one empty line of width 0 and passes, so this checks
        // the width alone; whether a tooltip is there at all is checked elsewhere.
        for (const QString& line : widget->toolTip().split('\n'))
            EXPECT_LE(metrics.horizontalAdvance(line), 400)
                << widget->objectName().toStdString() << ": " << line.toStdString();
    }
}

// Line breaks and runs of spaces become single spaces, so a phrase is found even where the tooltip
// wraps in the middle of it. The name must exist, as the pointer is not checked.
QString Tip(const QWidget& window, const char* name)
{
    // Wrapping is layout, not wording.
    return window.findChild<QWidget*>(name)->toolTip().simplified();
}

class TfpinstmainTest : public ::testing::Test
{
protected:
    // Nothing answers on either base address, and the launch that follows finds its ports free.
    std::unique_ptr<Tfpinstmain> Make(std::vector<std::string> arguments)
    {
        // Both instance folders get settings, because the arguments decide whether the window
        // works in release or in beta.
        for (const char* instance : {"release", "beta"})
            m_folder.Write(std::string(instance) + "/zorvane.ini", "[General]\r\nport=" + test::UnusedPort() +
                                                                       "\r\nxdbgport=" + test::UnusedPort() +
                                                                       "\r\nzorvmysql=n\r\n");
        ProgramContext context;
        context.ProgramFolder = m_folder.Path();
        context.Arguments = std::move(arguments);
        context.PrimaryBase = m_primary;
        context.MirrorBase = m_mirror;
        // The window is given a reference to the wiring, so the wiring is kept in the fixture.
        // Held by unique_ptr, it stays at the same address when the vector grows with another
        // call.
        m_wirings.push_back(std::make_unique<ProgramWiring>(std::move(context)));
        return std::make_unique<Tfpinstmain>(*m_wirings.back(), &m_prompter);
    }

    // The folder name has a space and a non-ASCII letter, so the paths in these tests are run
    // through both.
    test::TempFolder m_folder{"zorvane ü"};
    test::ScriptedPrompter m_prompter;
    std::vector<std::unique_ptr<ProgramWiring>> m_wirings; // each outlives the window it made
    // The ports are unused, so a check that is run here finds neither host. The differing paths
    // let a test tell which base address is current.
    std::string m_primary = "https://127.0.0.1:" + test::UnusedPort() + "/";
    std::string m_mirror = "https://127.0.0.1:" + test::UnusedPort() + "/m/";
};

TEST_F(TfpinstmainTest, StartsWithPrimaryHostAndHiddenLog)
{
    auto window = Make({});
    EXPECT_EQ(window->findChild<QLabel*>("lblHost")->text(), "host: Zorvane");
    // Tab 1 is the log page, which stays hidden unless /showlog is given.
    EXPECT_FALSE(window->findChild<QTabBar*>("TB")->isTabVisible(1));
    // Until the window is shown its title is the address of the primary host; the version takes
    // its place on show().
    EXPECT_EQ(window->windowTitle(), QString::fromStdString(m_primary));
    EXPECT_EQ(window->Session().SettingsFolder(), m_folder.Path() / "release");
    // Building the window is enough to create these two folders.
    EXPECT_TRUE(std::filesystem::is_directory(m_folder.Path() / "temp"));
    EXPECT_TRUE(std::filesystem::is_directory(m_folder.Path() / "projects"));
    // The window has not been shown, so no check has run yet and the buttons that depend on it are
    // still disabled.
    for (const char* name : {"BBConfig", "BBInstall", "BBIncremental", "BBRun", "BBUninstall"})
        EXPECT_FALSE(window->findChild<QPushButton*>(name)->isEnabled()) << name;
    EXPECT_EQ(window->StatusPanel(0), "Please wait");
}

TEST_F(TfpinstmainTest, BetaAndMirrorInCapitals)
{
    // The switches are also accepted in capitals, and the two work together: the beta folder is
    // used with the mirror host.
    auto window = Make({"/BETA", "/MIRROR"});
    EXPECT_EQ(window->findChild<QLabel*>("lblHost")->text(), "host: Mirror");
    EXPECT_EQ(window->Session().SettingsFolder(), m_folder.Path() / "beta");
    EXPECT_EQ(window->DataModule().Hosts().Current(), m_mirror);
}

TEST_F(TfpinstmainTest, ShowLogOpensOnTheLogPageWithStartupLines)
{
    auto window = Make({"/showlog"});
    auto* tabs = window->findChild<QTabBar*>("TB");
    EXPECT_TRUE(tabs->isTabVisible(1));
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_EQ(window->findChild<QStackedWidget*>("NB")->currentIndex(), 1);
    const QStringList lines = window->findChild<QPlainTextEdit*>("M")->toPlainText().split('\n');
    // Guards the two index reads below, which would go past the end of a shorter log.
    ASSERT_GE(lines.size(), 2);
    // Appending an empty path adds a trailing separator, which is how the log writes the folder;
    // the second line can then be built by adding "release".
    const auto folder = QString::fromStdString((m_folder.Path() / "").string());
    EXPECT_EQ(lines[0], "userinstalldir => " + folder);
    EXPECT_EQ(lines[1], "ini location:  => " + folder + "release");

    tabs->setCurrentIndex(0);
    EXPECT_EQ(window->findChild<QStackedWidget*>("NB")->currentIndex(), 0);
    tabs->setCurrentIndex(1);
    // Leaving the log page and coming back must neither clear the log nor write to it again.
    EXPECT_EQ(window->findChild<QPlainTextEdit*>("M")->toPlainText().split('\n'), lines);
}

TEST_F(TfpinstmainTest, StartupCheckIsQueuedOnceAfterTheFirstShow)
{
    // The check will reach no host and ask about the mirror, so the answer is prepared before
    // anything runs.
    m_prompter.Answer(TDM::kMirrorQuestionId, PromptButton::No);
    m_folder.Write("xampp/apache/logs/error.log", "old");
    m_folder.Write("xampp/apache/logs/access.log", "old");
    auto window = Make({});
    QApplication::processEvents();
    // Building the window queues nothing, even when events are processed; it takes the first
    // show().
    EXPECT_EQ(window->StartupCheckRuns(), 0);

    window->show();
    EXPECT_EQ(window->StartupCheckRuns(), 0); // posted, not sent
    EXPECT_EQ(window->windowTitle(), "V 9.4.L");
    EXPECT_EQ(window->StatusPanel(1), "V 9.4.L");
    // The old Apache logs are deleted within show() itself, before the queued check has had a
    // chance to run.
    EXPECT_FALSE(std::filesystem::exists(m_folder.Path() / "xampp/apache/logs/error.log"));
    EXPECT_FALSE(std::filesystem::exists(m_folder.Path() / "xampp/apache/logs/access.log"));
    QApplication::processEvents();
    EXPECT_EQ(window->StartupCheckRuns(), 1);

    // Shown a second time, the window deletes the log again but queues no further check: the
    // deletion belongs to each show, the check to the first one alone.
    m_folder.Write("xampp/apache/logs/error.log", "again");
    window->hide();
    window->show();
    QApplication::processEvents();
    EXPECT_EQ(window->StartupCheckRuns(), 1);
    EXPECT_FALSE(std::filesystem::exists(m_folder.Path() / "xampp/apache/logs/error.log"));
}

TEST_F(TfpinstmainTest, MirrorButtonTogglesHostAndQueuesTheCheck)
{
    // One No for each of the two checks that the clicks below set off, as each check finds its
    // host unreachable and asks about the mirror.
    for (int run = 0; run < 2; ++run)
        m_prompter.Answer(TDM::kMirrorQuestionId, PromptButton::No);
    auto window = Make({"/mirror"});
    auto* mirror = window->findChild<QPushButton*>("BBMirror");
    auto* host = window->findChild<QLabel*>("lblHost");
    // The window is never shown here, so the checks counted below come from the button alone. The
    // label changes within the click, while the check waits for the events.
    QTest::mouseClick(mirror, Qt::LeftButton);
    EXPECT_EQ(host->text(), "host: Zorvane");
    QApplication::processEvents();
    EXPECT_EQ(window->StartupCheckRuns(), 1);
    QTest::mouseClick(mirror, Qt::LeftButton);
    EXPECT_EQ(host->text(), "host: Mirror");
    QApplication::processEvents();
    EXPECT_EQ(window->StartupCheckRuns(), 2);
}

// Nothing answers: the status panel and the box say why at once, and the box offers the mirror;
// Refresh checks again and says it again.
TEST_F(TfpinstmainTest, AServiceDownIsNamedAndTheMirrorOfferedAtStartAndOnRefresh)
{
    auto window = Make({});
    auto* panel = window->findChild<QLabel*>("SBPanel0");
    // The first pass reaches the check through show(), the second through Refresh; both must end
    // in the same texts.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        m_prompter.Answer(TDM::kMirrorQuestionId, PromptButton::No);
        if (run == 1)
            window->show();
        else
            QTest::mouseClick(window->findChild<QPushButton*>("BBRefresh"), Qt::LeftButton);
        QApplication::processEvents();
        // The counts equal the pass number, so a check that was skipped or run twice fails at the
        // pass where it happened.
        ASSERT_EQ(window->StartupCheckRuns(), run);
        ASSERT_EQ(m_prompter.Count(TDM::kMirrorQuestionId), run);

        const QString box = QString::fromStdString(m_prompter.Prompts().back().Text);
        // The first line of the box gives the reason and the rest offers the mirror; the status
        // panel must repeat that first line exactly.
        const QString named = box.section('\n', 0, 0);
        EXPECT_TRUE(named.startsWith("Cannot reach the application server: ")) << box.toStdString();
        EXPECT_TRUE(box.contains("mirror site?"));
        // The whole bar for it: a reason this short is not cut.
        EXPECT_EQ(panel->text(), named);
        EXPECT_EQ(panel->width(), window->findChild<QWidget*>("SB")->width());
        EXPECT_EQ(window->GetLight(StartupView::Light::Connect), LightColour::Red);
        EXPECT_EQ(Tip(*window, "uELEDConnect"), "Connection: cannot reach the application server");
    }
    // Measured again after the checks, because they have replaced the tooltips of the lights.
    ExpectNarrowToolTips(*window);
}

// Each button and check box says what it does, in lines a tooltip can show.
TEST_F(TfpinstmainTest, EveryButtonSaysWhatItDoes)
{
    auto window = Make({});
    // Each entry pairs a widget with a fragment its tooltip must contain, so the wording around
    // the fragment can change freely.
    const struct
    {
        const char* Name;
        const char* Says;
    } controls[] = {
        {"BBSave1", "account"},
        {"BBConfig", "configuration"},
        {"BBInstall", "install"},
        {"BBIncremental", "module"},
        {"BBRun", "Start the Zorvane IDE"},
        {"BBUninstall", "Uninstall"},
        {"BBRefresh", "again"},
        {"BBMirror", "mirror"},
        {"CBDisableVersion", "newer releases"},
        {"SInstall", "installing"},
        {"SIncremental", "module updates"},
    };
    for (const auto& c : controls)
        EXPECT_TRUE(Tip(*window, c.Name).contains(c.Says))
            << c.Name << ": " << Tip(*window, c.Name).toStdString();
    // Also any button added later.
    for (const QWidget* button : window->findChildren<QPushButton*>())
        EXPECT_FALSE(button->toolTip().isEmpty()) << button->objectName().toStdString();
    for (const QWidget* box : window->findChildren<QCheckBox*>())
        EXPECT_FALSE(box->toolTip().isEmpty()) << box->objectName().toStdString();
    ExpectNarrowToolTips(*window);
}

TEST_F(TfpinstmainTest, DisableVersionCheckIsSavedAtOnce)
{
    auto window = Make({});
    // Nothing else is clicked afterwards: the tick alone must write the settings file.
    QTest::mouseClick(window->findChild<QWidget*>("CBDisableVersion"), Qt::LeftButton);
    const std::string text = test::ReadFile(m_folder.Path() / "release" / "zorvane.ini");
    EXPECT_NE(text.find("versioncheck=N\r\n"), std::string::npos);
}

} // namespace
} // namespace zorvane::ui

namespace zorvane::ui {
namespace {

// Every button of the main window, clicked as the user clicks it once the start-up check has
// enabled them: each opens its own window or does its own work.
TEST(TfpinstmainButtonsTest, EachButtonDoesItsOwnWork)
{
    test::TempFolder folder("zorvane buttons");
    // Fixed ports can be used here because the fake process list reports them free, so nothing
    // depends on what runs on the machine.
    folder.Write("release/zorvane.ini", "[General]\r\nemail=ann@example.test\r\nport=81\r\nxdbgport=9001\r\n"
                                        "zorvmysql=n\r\n[Version]\r\nversioncheck=N\r\n");
    test::InstallStandIn(folder.Path() / "release" / "zorvaneide");
    test::InstallStandIn(folder.Path() / "xampp" / "xamppconfig");
    test::ScriptedService service;
    // The catalogue and the module list are empty, so the two windows can open without offering
    // anything to install.
    service.Reply("verifyloader", R"({"version":"1"})");
    service.Reply("verifyuser", R"({"result":"true"})");
    service.Reply("getversions", R"({"versions":[]})");
    service.Reply("getmodules", R"({"modules":[]})");
    // Declared before the wiring that gets its address through the context, so it is still alive
    // when the wiring is destroyed.
    test::FakeProcesses processes; // every port free
    ProgramContext context = WaitingAt(folder, service);
    context.Processes = &processes;
    test::ScriptedPrompter prompter;
    ProgramWiring wiring(context);
    Tfpinstmain window(wiring, &prompter);
    window.show();
    QApplication::processEvents();
    ASSERT_EQ(window.StartupCheckRuns(), 1);
    // ASSERT, because a click on a disabled button does nothing and the steps below would fail for
    // a misleading reason.
    for (const char* name : {"BBConfig", "BBInstall", "BBIncremental", "BBRun", "BBUninstall"})
        ASSERT_TRUE(window.findChild<QPushButton*>(name)->isEnabled()) << name;

    // Closes the modal window once it is up and says which one it was.
    std::string shown;
    // A modal window holds up the mouseClick that opened it until it is closed, so the closing has
    // to come from a timer that fires in the modal window's own event loop.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&shown] {
        QWidget* modal = QApplication::activeModalWidget();
        // The timer also fires when no modal window is open; it then waits for the next tick.
        if (modal == nullptr)
            return;
        shown = modal->objectName().toStdString();
        modal->close();
    });
    closer.start(20);
    const struct
    {
        const char* Button;
        const char* Shows;
    } modals[] = {
        {"BBInstall", "FVersions"},
        {"BBIncremental", "FModules"},
        {"BBUninstall", "FUninstall"},
    };
    for (const auto& c : modals) {
        SCOPED_TRACE(c.Button);
        // Emptied before each click, otherwise a button that opens nothing would pass with the
        // name left by the button before it.
        shown.clear();
        QTest::mouseClick(window.findChild<QPushButton*>(c.Button), Qt::LeftButton);
        EXPECT_EQ(shown, c.Shows);
        // Closing one of these windows without using it must leave the installer running.
        EXPECT_FALSE(window.EndRequested());
    }
    // Stopped so that it cannot close a window that a later step opens.
    closer.stop();

    // "Account" with an account set asks before it logs off; No keeps it.
    prompter.Answer("logoff", PromptButton::No);
    QTest::mouseClick(window.findChild<QPushButton*>("BBSave1"), Qt::LeftButton);
    ASSERT_FALSE(prompter.Prompts().empty());
    EXPECT_EQ(prompter.Prompts().back().Id, "logoff");
    EXPECT_EQ(window.Session().Settings().AccountEmail, "ann@example.test");

    // Compared with the count so far and not with a fixed number, as earlier steps may have run
    // checks of their own.
    const int checks = window.StartupCheckRuns();
    QTest::mouseClick(window.findChild<QPushButton*>("BBRefresh"), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(window.StartupCheckRuns(), checks + 1);

    // The configuration tool runs with the IDE's path, and the window comes back.
    QTest::mouseClick(window.findChild<QPushButton*>("BBConfig"), Qt::LeftButton);
    // Read straight after the click without waiting, so the tool must have run by the time the
    // click returns.
    const auto configured = test::ReadStarts(folder.Path());
    ASSERT_EQ(configured.size(), 1u);
    EXPECT_EQ(configured[0].Program, "xamppconfig");
    EXPECT_TRUE(window.isVisible());

    // Comes last, because starting the IDE asks the installer to end.
    QTest::mouseClick(window.findChild<QPushButton*>("BBRun"), Qt::LeftButton);
    EXPECT_TRUE(window.EndRequested());
    // The IDE runs on its own, so its record may appear only after the click has returned; hence
    // the wait for one start.
    EXPECT_EQ(test::WaitForStarts(folder.Path() / "release", 1).size(), 1u);
}

// The newest release is installed and finished: the status panel says so where it said "Please wait".
TEST(TfpinstmainStatusTest, TheNewestReleaseInstalledIsUpToDate)
{
    test::TempFolder folder("zorvane up to date");
    // The installed version equals the newest one the service lists, 9.4.1, which must not be
    // mistaken for the older 9.4.
    folder.Write("release/zorvane.ini", "[General]\r\nemail=ann@example.test\r\ninline=D\r\n"
                                        "[Version]\r\nversion=9.4.1\r\n");
    // Marks the installation as finished.
    folder.Write("install.ver", "install complete\r\n");
    test::ScriptedService service;
    service.Reply("verifyloader", R"({"version":"1"})");
    service.Reply("verifyuser", R"({"result":"true"})");
    service.Reply("getversions", R"({"versions":[{"deploy_id":"9.4.1","zorv_version_type":"Release-3"},)"
                                 R"({"deploy_id":"9.4","zorv_version_type":"Release-3"}]})");
    ProgramContext context = WaitingAt(folder, service);
    test::ScriptedPrompter prompter;
    ProgramWiring wiring(context);
    Tfpinstmain window(wiring, &prompter);
    auto* panel = window.findChild<QLabel*>("SBPanel0");
    EXPECT_EQ(panel->text(), "Please wait");
    window.show();
    QApplication::processEvents();
    ASSERT_EQ(window.StartupCheckRuns(), 1);
    EXPECT_EQ(panel->text(), "Zorvane 9.4.1 is up to date");
    // Nothing to install and nothing to repair means that no question or message may appear.
    EXPECT_TRUE(prompter.Prompts().empty());
}

// After a check each light's tooltip says what it found, not what its colours could mean.
TEST(TfpinstmainLightsTest, TheLightsSayWhatTheCheckFound)
{
    // The first row has both replies accepted, the second has both refused. The service answers in
    // either case, so the connection light says the same in both.
    const struct
    {
        const char* Loader;
        const char* User;
        const char* Installer;
        const char* Account;
    } cases[] = {
        {"1", "true", "Installer: the application server accepts this installer",
         "Account: logged on as ann@example.test"},
        {"2", "false", "Installer: the application server does not accept this installer's version",
         "Account: the application server does not accept ann@example.test"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Loader);
        // Folder, service and window are new in each pass, so nothing the first check stored can
        // colour the second.
        test::TempFolder folder("zorvane lights");
        folder.Write("release/zorvane.ini", "[General]\r\nemail=ann@example.test\r\ninline=D\r\n");
        test::ScriptedService service;
        // Joined from pieces to put the value into the reply: "2" gives {"version":"2"}.
        service.Reply("verifyloader", std::string(R"({"version":")") + c.Loader + "\"}");
        service.Reply("verifyuser", std::string(R"({"result":")") + c.User + "\"}");
        ProgramContext context = WaitingAt(folder, service);
        test::ScriptedPrompter prompter;
        ProgramWiring wiring(context);
        Tfpinstmain window(wiring, &prompter);
        window.show();
        QApplication::processEvents();
        ASSERT_EQ(window.StartupCheckRuns(), 1);
        EXPECT_EQ(Tip(window, "uELEDConnect"), "Connection: the application server answers");
        EXPECT_EQ(Tip(window, "uELEDApi"), c.Installer);
        EXPECT_EQ(Tip(window, "uELEDAccount"), c.Account);
        ExpectNarrowToolTips(window);
    }
}

TEST(TfpinstmainRunTest, RunStartsTheIdeInTheInstanceFolderAndEndsTheInstaller)
{
    test::TempFolder folder;
    folder.Write("release/zorvane.ini", "[General]\r\nport=" + test::UnusedPort() +
                                            "\r\nxdbgport=" + test::UnusedPort() + "\r\nzorvmysql=n\r\n");
    test::InstallStandIn(folder.Path() / "release" / "zorvaneide");
    ProgramContext context;
    context.ProgramFolder = folder.Path();
    test::ScriptedPrompter prompter;
    ProgramWiring wiring(context);
    Tfpinstmain window(wiring, &prompter);

    // Calls the handler directly: the window is not shown, so no check has enabled the button and
    // a click would have no effect.
    window.BBRunClick();
    EXPECT_TRUE(window.EndRequested());
    // Waits for the record of one start in the release folder, which also shows that the IDE was
    // started there.
    const auto starts = test::WaitForStarts(folder.Path() / "release", 1);
    ASSERT_EQ(starts.size(), 1u);
    // No version is set in the settings file, and the IDE is still told 9.4.
    EXPECT_EQ(starts[0].Arguments, std::vector<std::string>{"/ver-9.4"});
    EXPECT_TRUE(prompter.Prompts().empty());
}

} // namespace
} // namespace zorvane::ui

namespace zorvane::ui {
namespace {

// Counts the service's commands at the moment the installer is told the IDE runs.
class CountingPrompter : public test::ScriptedPrompter
{
public:
    explicit CountingPrompter(const test::ScriptedService& service) : m_service(service) {}
    // Stays 0 if the message never comes, which the test rules out before it compares.
    size_t CommandsAtIdeMessage = 0;

protected:
    void DoInform(std::string_view id, const std::string& text) override
    {
        // Counted before the base class records the message. A second such message would overwrite
        // the number, so the test also checks that there was exactly one.
        if (id == InstallSequence::kIdeRunningId)
            CommandsAtIdeMessage = m_service.Commands().size();
        ScriptedPrompter::DoInform(id, text);
    }

private:
    // Held by reference, so the service must be declared before the prompter and outlive it.
    const test::ScriptedService& m_service;
};

// "There is a newer version" Yes, "Install version" while this installation's IDE runs: the
// installer ends, and nothing queued before runs after it, least of all another check.
TEST(TfpinstmainEndTest, AfterAnEndRequestNoRequestReachesTheService)
{
    test::TempFolder folder("zorvane end");
    // Version 9.3 is installed and the service lists 9.4, which is what brings up the question
    // about the newer version.
    folder.Write("release/zorvane.ini",
                 "[General]\r\nemail=ann@example.test\r\ninline=DIGEST\r\nport=" + test::UnusedPort() +
                     "\r\nzorvmysql=n\r\n[Version]\r\nversion=9.3\r\n");
    test::InstallStandIn(folder.Path() / "release" / "zorvaneide");
    test::ScriptedService service;
    service.Reply("verifyloader", R"({"version":"1"})");
    service.Reply("verifyuser", R"({"result":"true"})");
    service.Reply("getversions",
                  R"({"versions":[{"deploy_id":"9.4","zorv_bin_vid":"9","zorv_bin_subvid":"4",)"
                  R"("zorv_version_type":"Release-3","zorv_dispatch":"std"}]})");
    service.Reply("getmodules", R"({"modules":[]})");
    test::FakeProcesses processes;
    // The entry carries the full path of the IDE in this folder, so it counts as this
    // installation's own IDE and not just a program of the same name.
    processes.List.push_back({4242, (folder.Path() / "release" / "zorvaneide").string(), "zorvaneide"});
    ProgramContext context;
    context.ProgramFolder = folder.Path();
    context.PrimaryBase = service.Base();
    context.MirrorBase = service.Base("/mirror/");
    context.CaBundle = service.CaFile().string();
    context.Processes = &processes;
    CountingPrompter prompter(service);
    prompter.Answer(StartupCheck::kInstallQuestionId, PromptButton::Yes);
    ProgramWiring wiring(context);
    Tfpinstmain window(wiring, &prompter);

    QTimer clicker;
    QObject::connect(&clicker, &QTimer::timeout, [&clicker] {
        // The cast lets other modal windows pass untouched; the timer goes on until the versions
        // window is the active one.
        if (auto* versions = qobject_cast<TFVersions*>(QApplication::activeModalWidget())) {
            // Stopped before the click, because the click may run an event loop in which the timer
            // would fire and click again.
            clicker.stop();
            QTest::mouseClick(versions->findChild<QPushButton*>("bbUpgrade"), Qt::LeftButton);
        }
    });
    clicker.start(20);
    window.show();
    // The test has no event loop of its own, so the condition processes events for up to 50 ms
    // each time it is evaluated, until the installer is asked to end.
    ASSERT_TRUE(test::WaitUntil([&] {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        return window.EndRequested();
    }));
    EXPECT_EQ(prompter.Count(InstallSequence::kIdeRunningId), 1);
    // Shows that the message came after real requests; otherwise the comparison below could pass
    // as 0 against 0.
    ASSERT_GT(prompter.CommandsAtIdeMessage, 0u);
    // Keeps processing events for half a second, so that anything still queued gets its chance to
    // run and be counted.
    QTest::qWait(500);
    EXPECT_EQ(service.Commands().size(), prompter.CommandsAtIdeMessage);
    // The one check is the start-up check itself; the return from the versions window must not
    // have led to another.
    EXPECT_EQ(window.StartupCheckRuns(), 1);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(test::ReadStarts(folder.Path() / "release").empty()); // no launch either
}

} // namespace
} // namespace zorvane::ui
