// The windowed program from its first start to the launch of the IDE, in process and headless,
// against the real service counterpart on loopback.
#include "AccountStore.h"
#include "CatalogueStore.h"
#include "HttpsService.h"
#include "PackagePublisher.h"
#include "ServiceDatabase.h"

#include "install/InstallSequence.h"
#include "modules/ModuleInstaller.h"
#include "startup/StartupCheck.h"
#include "support/FakeProcesses.h"
#include "support/HelperPrograms.h"
#include "support/ScriptedPrompter.h"
#include "support/TempFolder.h"
#include "ui/logon/TFLogon.h"
#include "ui/main/Tfpinstmain.h"
#include "ui/modules/TFModules.h"
#include "ui/versions/TFVersions.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>

namespace zorvane::ui {
namespace {

namespace fs = std::filesystem;

void Write(const fs::path& file, const std::string& content)
{
    fs::create_directories(file.parent_path());
    // Binary mode keeps "\r\n" as given. The temporary stream closes at the end of the statement,
    // so the content is on disk before the caller goes on.
    std::ofstream(file, std::ios::binary) << content;
}

// Acts on the next modal window of type T once it is up.
template <typename T> QTimer* WhenModal(std::function<void(T*)> act)
{
    // Owned by the application, so a timer whose window never comes still has an owner; the
    // returned pointer lets a caller delete it earlier.
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        // The cast gives null when no modal window is up or when it is of another type. Actions
        // for different windows can therefore wait side by side, each for its own.
        if (auto* window = qobject_cast<T*>(QApplication::activeModalWidget())) {
            // Stopped before act runs, because act may press a button whose work pumps events, and
            // a running timer would then call act a second time.
            timer->stop();
            // A plain delete would destroy the lambda that is still executing; the deferred one
            // waits until control is back in the event loop.
            timer->deleteLater();
            act(window);
        }
    });
    // The ticks are delivered by whichever event loop is running, the modal window's own included.
    // That is how act gets control while the code that opened the window is blocked.
    timer->start(20);
    return timer;
}

bool RunUntil(const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    // The clock is read only between rounds. A round in which a modal window opens lasts until
    // that window closes, so the 60 seconds are no limit on the work inside it.
    while (!done() && clock.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    // Asked once more, so that a condition met in the last round counts. A timeout gives false and
    // no failure of its own, which is why callers wrap the call in ASSERT_TRUE.
    return done();
}

// Notes which window is in front, and whose window that is, when the modules say they are loaded.
class FrontNotingPrompter : public test::ScriptedPrompter
{
public:
    // Object names, or "none" where there was no active window or no owner. They stay empty if the
    // message never came, and a later message overwrites an earlier one.
    std::string FrontAtModulesDone, OwnerAtModulesDone;

protected:
    void DoInform(std::string_view id, const std::string& text) override
    {
        if (id == ModuleInstaller::kDoneId) {
            const QWidget* front = QApplication::activeWindow();
            FrontAtModulesDone = front != nullptr ? front->objectName().toStdString() : "none";
            const QWidget* owner = front != nullptr ? front->parentWidget() : nullptr;
            // The parent may be a widget inside a window; window() climbs from it to the top-level
            // window, whose name is the one compared.
            OwnerAtModulesDone = owner != nullptr ? owner->window()->objectName().toStdString() : "none";
        }
        ScriptedPrompter::DoInform(id, text);
    }
};

class WholeRoadTest : public ::testing::Test
{
protected:
    WholeRoadTest()
    {
        const fs::path trees = m_data.Path() / "trees";
        fs::create_directories(trees / "bin");
        fs::copy_file(test::StandInProgram(), trees / "bin" / "zorvaneide");
        Write(trees / "comp" / "components.txt", "comp");
        Write(trees / "lib" / "_libs" / "zorvane.php", "<?php");
        Write(trees / "xampp" / "xampp" / "php" / "php.ini", "ini");
        Write(trees / "xampp" / "xampp" / "php" / "zorvane.ver", "folder=php82\r\n");
        fs::copy_file(test::StandInProgram(), trees / "xampp" / "xampp" / "xamppconfig");
        {
            // The block ends the fixture's own use of the database before the service is started
            // on the same folder.
            service::ServiceDatabase database(service::ServiceDatabase::FileIn(m_data.Path()));
            service::CatalogueStore catalogue(database);
            service::PackagePublisher publisher(m_data.Path(), catalogue, 4096);
            using Source = service::PackagePublisher::ComponentSource;
            service::PackagePublisher::ReleaseRequest release{"9.4", "2026-12-01", "Release-3",
                                                              "std", {},           std::nullopt};
            // Each component carries its own version, independent of the release number: release
            // 9.4 consists of 9.41, 9.40, 9.40 and 8.2.
            release.Components = {Source{trees / "bin", "9.41"}, Source{trees / "comp", "9.40"},
                                  Source{trees / "lib", "9.40"}, Source{trees / "xampp", "8.2"}};
            publisher.PublishRelease(release);
            // The account holds the digest of "secret". The logon window is given the plain word,
            // while tests that skip the logon write this same digest into zorvane.ini.
            service::AccountStore(database).Add("ann@example.test",
                                                service::AccountStore::PasswordDigest("secret"));
        }
        m_service.Start();
        // Free ports for the launch; no account yet.
        m_install.Write("release/zorvane.ini", "[General]\r\nport=" + test::UnusedPort() + "\r\nxdbgport=" +
                                                   test::UnusedPort() + "\r\nzorvmysql=n\r\n");
    }

    // Each call stands for one start of the program. The window belongs to the caller, the wiring
    // to the fixture, and the service addresses are read here because the constructor has started
    // the service by then.
    std::unique_ptr<Tfpinstmain> Open(std::vector<std::string> arguments = {})
    {
        ProgramContext context;
        context.ProgramFolder = m_install.Path();
        context.Arguments = std::move(arguments);
        context.PrimaryBase = m_service.BaseAddress();
        context.MirrorBase = m_service.MirrorAddress();
        // The client needs the service's own authority to accept its certificate over HTTPS.
        context.CaBundle = m_service.Tls().Ca.string();
        context.Processes = &m_processes;
        // Stored before the window is built, since the window is handed a reference to it. The
        // vector holds pointers, so a wiring keeps its address when a second Open makes the vector
        // grow.
        m_wirings.push_back(std::make_unique<ProgramWiring>(context));
        return std::make_unique<Tfpinstmain>(*m_wirings.back(), &m_prompter);
    }

    // A folder module of the release's type, published while the service runs.
    void PublishModule(const std::string& name, const std::string& version)
    {
        const fs::path tree = m_data.Path() / "module-trees" / name;
        // The content names module and version, for example "snippets 1.0", so a test can tell
        // from the installed file which version arrived.
        Write(tree / (name + ".txt"), name + " " + version);
        service::ServiceDatabase database(service::ServiceDatabase::FileIn(m_data.Path()));
        service::CatalogueStore catalogue(database);
        // The location "[%instance%]\modules" ends up as release/modules under the install folder,
        // which is where the tests look for the files.
        service::PackagePublisher(m_data.Path(), catalogue, 4096)
            .PublishModule(
                {name, version, "Release-3", "2026-12-02", "[%instance%]\\modules", "Folder", tree});
    }

    // First start as a person does it: types the account into the logon window, says Yes to
    // "Ready to install" and to the backup question, and presses "Install version".
    void FirstStartByHand(Tfpinstmain& window)
    {
        // Both window actions are registered before the window is shown. They need a running event
        // loop, so the caller must go on with RunUntil.
        WhenModal<TFLogon>([](TFLogon* logon) {
            QTest::keyClicks(logon->findChild<QLineEdit*>("EEmail1"), "ann@example.test");
            QTest::keyClicks(logon->findChild<QLineEdit*>("EPsw1"), "secret");
            QTest::mouseClick(logon->findChild<QPushButton*>("BBLogon"), Qt::LeftButton);
        });
        m_prompter.Answer(StartupCheck::kInstallQuestionId, PromptButton::Yes);
        WhenModal<TFVersions>([this](TFVersions* versions) {
            // Set just before the press that leads to the question, because the click does not
            // return until the installation has run.
            m_prompter.Answer(InstallSequence::kBackupQuestionId, PromptButton::Yes);
            QTest::mouseClick(versions->findChild<QPushButton*>("bbUpgrade"), Qt::LeftButton);
            // Every component tried: the busy bar normal and full.
            const auto* steps = versions->findChild<QProgressBar*>("ProgBar");
            // In Qt a range of 0 to 0 shows the moving busy bar, so the range is checked along
            // with the value.
            m_stepsFull = steps->minimum() == 0 && steps->maximum() == 100 && steps->value() == 100;
            // Copied now, because the release window may be gone by the time the test compares the
            // text.
            m_packageLabel = versions->findChild<QLabel*>("lblTotal")->text().toStdString();
        });
        window.show();
    }

    // Counts over the whole test, as all windows share one prompter. A test with several starts
    // has to compare with the count taken before.
    int Asked(const std::string& id) const
    {
        const auto& prompts = m_prompter.Prompts();
        return static_cast<int>(std::count_if(prompts.begin(), prompts.end(),
                                              [&](const auto& prompt) { return prompt.Id == id; }));
    }

    std::string Settings() const { return test::ReadFile(m_install.Path() / "release" / "zorvane.ini"); }

    test::TempFolder m_data{"zorvane-road-service"};
    // Declared after m_data, so it is built on an existing folder and destroyed before that folder
    // is removed.
    service::HttpsService m_service{{m_data.Path(), "127.0.0.1", 0, {}, nullptr}};
    // The space in the name runs through every path of the installation and the launch.
    test::TempFolder m_install{"zorvane road"};
    FrontNotingPrompter m_prompter;
    std::vector<std::unique_ptr<ProgramWiring>> m_wirings; // each outlives the window it made
    test::FakeProcesses m_processes;                       // free ports, no IDE running
    bool m_stepsFull = false;
    std::string m_packageLabel; // the last package's share, after the install
};

TEST_F(WholeRoadTest, FirstStartLogsOnInstallsAndStartsTheIde)
{
    // Published before the first start, so the module arrives as part of the installation and not
    // through the updates question.
    PublishModule("snippets", "1.0");
    auto window = Open();
    FirstStartByHand(*window);
    ASSERT_TRUE(RunUntil([&] { return window->EndRequested(); }))
        << ::testing::PrintToString(m_prompter.Texts());

    EXPECT_NE(Settings().find("email=ann@example.test\r\n"), std::string::npos);
    EXPECT_NE(Settings().find("version=9.4\r\n"), std::string::npos)
        << ::testing::PrintToString(m_prompter.Texts());
    EXPECT_TRUE(fs::exists(m_install.Path() / "install.ver"));
    // The first text of all, so nothing else was asked or reported before the offer to install.
    EXPECT_EQ(m_prompter.Texts().front(), "Ready to install #9.4\nContinue?");
    EXPECT_TRUE(m_stepsFull);
    // The last package alone, whole: never "312 KB of 101 KB" beside the counter of the run.
    const std::regex whole(R"(package: (\d+) of (\d+) KB \(100 %\))");
    // The matches point into m_packageLabel, which must stay unchanged while they are used.
    std::smatch shares;
    ASSERT_TRUE(std::regex_match(m_packageLabel, shares, whole)) << m_packageLabel;
    // With 100 % already demanded by the pattern, equal numbers are what rules out a running
    // total: "312 of 312" passes, "312 of 101" fails.
    EXPECT_EQ(shares[1], shares[2]) << m_packageLabel;
    // The module updates that follow the installation, recorded so that no start offers them again.
    EXPECT_EQ(test::ReadFile(m_install.Path() / "release" / "modules" / "snippets.txt"), "snippets 1.0");
    EXPECT_EQ(test::ReadFile(m_install.Path() / "release" / "modules" / "snippets.pver"), "version=1.0\r\n");
    EXPECT_EQ(Asked(StartupCheck::kUpdatesQuestionId), 0);
    // The module window the installation opened is in front of the release window that owns it.
    EXPECT_EQ(m_prompter.FrontAtModulesDone, "FModules");
    EXPECT_EQ(m_prompter.OwnerAtModulesDone, "FVersions");
    // The IDE is a separate process whose record may appear after the window has asked to end,
    // hence the wait.
    const auto starts = test::WaitForStarts(m_install.Path() / "release", 1);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].Arguments, std::vector<std::string>{"/ver-9.4"});
    // A lower bound, since the check runs again as the first start moves on; an additional run is
    // no failure.
    EXPECT_GE(window->StartupCheckRuns(), 3);
}

TEST_F(WholeRoadTest, TheUpdatesQuestionOpensTheModuleWindowOnceAndThenTheIdeStarts)
{
    {
        // The inner scope destroys the first window before the next start opens the same install
        // folder.
        auto first = Open();
        FirstStartByHand(*first);
        ASSERT_TRUE(RunUntil([&] { return first->EndRequested(); }));
    }
    ASSERT_EQ(test::WaitForStarts(m_install.Path() / "release", 1).size(), 1u);

    // A module published after the installation: the next start offers it.
    PublishModule("templates", "2.1");
    // No has to come first: it leaves the module missing, so the following start can offer it
    // again. After Yes there would be nothing left to ask.
    const struct
    {
        PromptButton Answer;
        bool Installed;
    } answers[] = {{PromptButton::No, false}, {PromptButton::Yes, true}};
    // The record of starts grows over the whole test: 1 after the installation, 2 after No, 3
    // after Yes.
    size_t starts = 1;
    for (const auto& c : answers) {
        SCOPED_TRACE(c.Installed ? "Yes" : "No");
        const int askedBefore = Asked(StartupCheck::kUpdatesQuestionId);
        m_prompter.Answer(StartupCheck::kUpdatesQuestionId, c.Answer);
        bool windowShown = false;
        QTimer* waiting = WhenModal<TFModules>([&](TFModules* modules) {
            windowShown = true;
            QTest::mouseClick(modules->findChild<QPushButton*>("bbUpgrade"), Qt::LeftButton);
            // Closing the modal window lets the check that opened it go on to the launch.
            modules->close();
        });
        auto window = Open();
        window->show();
        ASSERT_TRUE(RunUntil([&] { return window->EndRequested(); }))
            << ::testing::PrintToString(m_prompter.Texts());
        // Asked once: after the window the check goes on and finds nothing new.
        EXPECT_EQ(Asked(StartupCheck::kUpdatesQuestionId), askedBefore + 1);
        EXPECT_EQ(windowShown, c.Installed);
        EXPECT_EQ(fs::exists(m_install.Path() / "release" / "modules" / "templates.pver"), c.Installed);
        // After No the timer is still polling and holds a reference to windowShown, which ends
        // with this pass. After Yes it has already arranged its own deletion.
        if (!windowShown)
            delete waiting;
        // Either way the IDE starts.
        EXPECT_EQ(test::WaitForStarts(m_install.Path() / "release", ++starts).size(), starts);
    }
    EXPECT_EQ(test::ReadFile(m_install.Path() / "release" / "modules" / "templates.txt"), "templates 2.1");
}

// While the release window installs, Escape, the title bar's close button and a click on the main
// window's Refresh reach no handler: the window stays, no check runs inside the install or after it.
TEST_F(WholeRoadTest, InputDuringAnInstallChangesNothing)
{
    // Replaces the settings from the constructor. The saved account makes a logon unnecessary, and
    // with versioncheck=N the first check ends without opening the release window, so the test can
    // open it by button.
    m_install.Write("release/zorvane.ini", "[General]\r\nemail=ann@example.test\r\ninline=" +
                                               service::AccountStore::PasswordDigest("secret") +
                                               "\r\nzorvmysql=n\r\n[Version]\r\nversioncheck=N\r\n");
    // Stands for a user's database inside the xampp folder, which the release's own xampp
    // component is installed over.
    m_install.Write("xampp/mysql/data/mydb/users.ibd", "the user's rows");
    auto window = Open({"/wait"});
    window->show();
    ASSERT_TRUE(RunUntil([&] { return window->StartupCheckRuns() == 1; }));

    bool acted = false;
    bool stayedOpen = false;
    // Stays -1 if no tick ever met a busy window, which the comparison with 1 below would report.
    int checksDuringWork = -1;
    QTimer poker;
    QObject::connect(&poker, &QTimer::timeout, [&] {
        auto* versions = qobject_cast<TFVersions*>(QApplication::activeModalWidget());
        // Ticks before and after the installation are ignored; only those delivered while it pumps
        // events count.
        if (versions == nullptr || !versions->Busy())
            return;
        if (!acted) {
            // Set before the input is sent, so that a tick arriving during these calls cannot send
            // it again.
            acted = true;
            QTest::keyClick(versions, Qt::Key_Escape);
            // As the title bar's close button: through the platform window, a spontaneous event.
            versions->windowHandle()->close();
            versions->close();
            QTest::mouseClick(window->findChild<QPushButton*>("BBRefresh"), Qt::LeftButton);
            // Read while the installation is still running, so the window's regular closing
            // afterwards is not mistaken for an effect of the input.
            stayedOpen = versions->isVisible();
        }
        // Keeps the highest count seen. One check ran before the installation, so a check started
        // in the middle of it would show as 2.
        checksDuringWork = std::max(checksDuringWork, window->StartupCheckRuns());
    });
    poker.start(1);
    WhenModal<TFVersions>([this](TFVersions* versions) {
        m_prompter.Answer(InstallSequence::kBackupQuestionId, PromptButton::Yes);
        QTest::mouseClick(versions->findChild<QPushButton*>("bbUpgrade"), Qt::LeftButton);
    });
    // Returns only when the release window is done, so the results can be checked at once without
    // RunUntil.
    QTest::mouseClick(window->findChild<QPushButton*>("BBInstall"), Qt::LeftButton);
    poker.stop();

    ASSERT_TRUE(acted);
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(checksDuringWork, 1);
    EXPECT_TRUE(fs::exists(m_install.Path() / "install.ver")) << ::testing::PrintToString(m_prompter.Texts());
    EXPECT_EQ(test::ReadFile(m_install.Path() / "xampp" / "mysql" / "data" / "mydb" / "users.ibd"),
              "the user's rows");
    // Gives input left in the queue, or a check that was merely delayed, time to show itself
    // before the count is compared again.
    QTest::qWait(300);
    EXPECT_EQ(window->StartupCheckRuns(), 1);
    EXPECT_FALSE(window->EndRequested());
}

TEST_F(WholeRoadTest, LogOffForgetsTheAccountAndTheNextCheckAsksForALogon)
{
    // Starts with a saved account, so that there is something to log off from and the first check
    // passes without a logon window.
    m_install.Write("release/zorvane.ini", "[General]\r\nemail=ann@example.test\r\ninline=" +
                                               service::AccountStore::PasswordDigest("secret") +
                                               "\r\n[Version]\r\nversioncheck=N\r\n");
    auto window = Open({"/wait"});
    window->show();
    ASSERT_TRUE(RunUntil([&] { return window->StartupCheckRuns() == 1; }));
    EXPECT_EQ(window->StatusPanel(2), "user: ann@example.test");

    m_prompter.Answer("logoff", PromptButton::Yes);
    bool logonShown = false;
    // Registered before the button is pressed, because the logon comes from the check that follows
    // the log-off.
    WhenModal<TFLogon>([&](TFLogon* logon) {
        logonShown = true;
        logon->reject();
    });
    QTest::mouseClick(window->findChild<QPushButton*>("BBSave1"), Qt::LeftButton);
    // The key stays in the file with an empty value; the line break in the search text proves that
    // nothing follows the equals sign.
    EXPECT_NE(Settings().find("email=\r\n"), std::string::npos);
    EXPECT_EQ(window->StatusPanel(1), "");
    EXPECT_EQ(window->StatusPanel(2), "");
    // Refusing the logon ends the program even though it was started with "/wait".
    ASSERT_TRUE(RunUntil([&] { return window->EndRequested(); }));
    EXPECT_TRUE(logonShown)
        << ::testing::PrintToString(m_prompter.Texts())
        << window->StartupCheckRuns(); // abandoned at the check that followed: the installer ends
}

} // namespace
} // namespace zorvane::ui
