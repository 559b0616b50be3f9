// The windowed program from its first start to the launch of the IDE, in process and headless,
// against the real service counterpart on loopback.
#include "AccountStore.h"
#include "CatalogueStore.h"
#include "HttpsService.h"
#include "PackagePublisher.h"
#include "ServiceDatabase.h"

#include "install/InstallSequence.h"
#include "install/ui/TFVersions.h"
#include "service/ui/TFLogon.h"
#include "shell/StartupCheck.h"
#include "shell/ui/Tfpinstmain.h"
#include "support/HelperPrograms.h"
#include "support/ScriptedPrompter.h"
#include "support/TempFolder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>

namespace zorvane::ui {
namespace {

namespace fs = std::filesystem;

void Write(const fs::path& file, const std::string& content)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
}

// Acts on the next modal window of type T once it is up.
template <typename T> void WhenModal(std::function<void(T*)> act)
{
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (auto* window = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            act(window);
        }
    });
    timer->start(20);
}

bool RunUntil(const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
}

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
        {
            service::ServiceDatabase database(service::ServiceDatabase::FileIn(m_data.Path()));
            service::CatalogueStore catalogue(database);
            service::PackagePublisher publisher(m_data.Path(), catalogue, 4096);
            using Source = service::PackagePublisher::ComponentSource;
            service::PackagePublisher::ReleaseRequest release{"9.4", "2026-12-01", "Release-3",
                                                              "std", {},           std::nullopt};
            release.Components = {Source{trees / "bin", "9.41"}, Source{trees / "comp", "9.40"},
                                  Source{trees / "lib", "9.40"}, Source{trees / "xampp", "8.2"}};
            publisher.PublishRelease(release);
            service::AccountStore(database).Add("ann@example.test",
                                                service::AccountStore::PasswordDigest("secret"));
        }
        m_service.Start();
        // Free ports for the launch; no account yet.
        m_install.Write("release/zorvane.ini", "[General]\r\nport=" + test::UnusedPort() + "\r\nxdbgport=" +
                                                   test::UnusedPort() + "\r\nzorvmysql=n\r\n");
    }

    std::unique_ptr<Tfpinstmain> Open(std::vector<std::string> arguments = {})
    {
        ProgramContext context;
        context.ProgramFolder = m_install.Path();
        context.Arguments = std::move(arguments);
        context.PrimaryBase = m_service.BaseAddress();
        context.MirrorBase = m_service.MirrorAddress();
        context.CaBundle = m_service.Tls().Ca.string();
        return std::make_unique<Tfpinstmain>(context, &m_prompter);
    }

    std::string Settings() const { return test::ReadFile(m_install.Path() / "release" / "zorvane.ini"); }

    test::TempFolder m_data{"zorvane-road-service"};
    service::HttpsService m_service{{m_data.Path(), "127.0.0.1", 0, {}, nullptr}};
    test::TempFolder m_install{"zorvane road"};
    test::ScriptedPrompter m_prompter;
};

TEST_F(WholeRoadTest, FirstStartLogsOnInstallsAndStartsTheIde)
{
    auto window = Open();
    WhenModal<TFLogon>([](TFLogon* logon) {
        logon->findChild<QLineEdit*>("EEmail1")->setText("ann@example.test");
        logon->findChild<QLineEdit*>("EPsw1")->setText("secret");
        QTest::mouseClick(logon->findChild<QPushButton*>("BBLogon"), Qt::LeftButton);
    });
    m_prompter.Answer(StartupCheck::kInstallQuestionId, PromptButton::Yes);
    WhenModal<TFVersions>([this](TFVersions* versions) {
        m_prompter.Answer(InstallSequence::kBackupQuestionId, PromptButton::Yes);
        QTest::mouseClick(versions->findChild<QPushButton*>("bbUpgrade"), Qt::LeftButton);
    });

    window->show();
    ASSERT_TRUE(RunUntil([&] { return window->EndRequested(); }))
        << ::testing::PrintToString(m_prompter.Texts());

    EXPECT_NE(Settings().find("email=ann@example.test\r\n"), std::string::npos);
    EXPECT_NE(Settings().find("version=9.4\r\n"), std::string::npos)
        << ::testing::PrintToString(m_prompter.Texts());
    EXPECT_TRUE(fs::exists(m_install.Path() / "install.ver"));
    EXPECT_EQ(m_prompter.Texts().front(), "Ready to install #9.4\nContinue?");
    const auto starts = test::WaitForStarts(m_install.Path() / "release", 1);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].Arguments, std::vector<std::string>{"/ver-9.4"});
    EXPECT_GE(window->StartupCheckRuns(), 3);
}

TEST_F(WholeRoadTest, LogOffForgetsTheAccountAndTheNextCheckAsksForALogon)
{
    m_install.Write("release/zorvane.ini", "[General]\r\nemail=ann@example.test\r\ninline=" +
                                               service::AccountStore::PasswordDigest("secret") +
                                               "\r\n[Version]\r\nversioncheck=N\r\n");
    auto window = Open({"/wait"});
    window->show();
    ASSERT_TRUE(RunUntil([&] { return window->StartupCheckRuns() == 1; }));
    EXPECT_EQ(window->StatusPanel(2), "user: ann@example.test");

    m_prompter.Answer("logoff", PromptButton::Yes);
    bool logonShown = false;
    WhenModal<TFLogon>([&](TFLogon* logon) {
        logonShown = true;
        logon->reject();
    });
    QTest::mouseClick(window->findChild<QPushButton*>("BBSave1"), Qt::LeftButton);
    EXPECT_NE(Settings().find("email=\r\n"), std::string::npos);
    EXPECT_EQ(window->StatusPanel(1), "");
    EXPECT_EQ(window->StatusPanel(2), "");
    ASSERT_TRUE(RunUntil([&] { return window->EndRequested(); }));
    EXPECT_TRUE(logonShown)
        << ::testing::PrintToString(m_prompter.Texts())
        << window->StartupCheckRuns(); // abandoned at the check that followed: the installer ends
}

} // namespace
} // namespace zorvane::ui
