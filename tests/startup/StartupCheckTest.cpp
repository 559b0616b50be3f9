#include "startup/StartupCheck.h"
#include "common/Paths.h"
#include "client/TDM.h"
#include "support/ScriptedPrompter.h"
#include "support/ScriptedService.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <map>

namespace zorvane {
namespace {

class RecordingStartupView : public StartupView
{
public:
    void Repaint() override {}
    void SetLight(Light light, LightColour colour) override { Lights[light] = colour; }
    LightColour GetLight(Light light) const override
    {
        auto it = Lights.find(light);
        return it == Lights.end() ? LightColour::Grey : it->second;
    }
    void SetDisableVersionCheck(bool checked) override { DisableChecked = checked; }
    bool DisableVersionCheck() const override { return DisableChecked; }
    void SetAccountPanel(const std::string& text) override { AccountPanel = text; }
    void SetMessage(const std::string& text) override { Message = text; }
    void MarkInstall() override { InstallMarked = true; }
    void MarkIncremental() override { IncrementalMarked = true; }
    void EnableActions(bool ideInstalled) override
    {
        Enabled = true;
        RunEnabled = ideInstalled;
    }
    void ShowLogon() override
    {
        Events.push_back("logon");
        if (OnLogon)
            OnLogon();
    }
    std::string LatestRelease() override { return Latest; }
    bool NewModulesFound() override
    {
        Events.push_back("modules?");
        return NewModules;
    }
    void OpenReleaseWindow() override { Events.push_back("releases"); }
    void OpenModuleWindow() override { Events.push_back("modules"); }
    void RunLaunch() override { Events.push_back("launch"); }
    void QueueStartupCheck() override { Events.push_back("queue"); }
    void Terminate() override { Events.push_back("terminate"); }

    std::map<Light, LightColour> Lights;
    bool DisableChecked = false;
    std::string AccountPanel, Message, Latest;
    bool InstallMarked = false, IncrementalMarked = false, Enabled = false, RunEnabled = false;
    bool NewModules = false;
    std::function<void()> OnLogon;
    std::vector<std::string> Events;
};

class StartupCheckTest : public ::testing::Test
{
protected:
    StartupCheckTest()
    {
        m_service.Reply("verifyloader", R"({"version":" 1\r\n"})");
        m_service.Reply("verifyuser", R"({"result":"true"})");
        m_folder.Write("release/zorvane.ini", "[General]\r\nemail=ada@example.org\r\ninline=D\r\n");
    }

    StartupCheck::Ending Run(std::vector<std::string> arguments = {}, std::string primary = "")
    {
        ProgramContext context;
        context.ProgramFolder = m_folder.Path();
        context.Arguments = std::move(arguments);
        context.PrimaryBase = primary.empty() ? m_service.Base() : primary;
        context.MirrorBase = m_service.Base("/mirror/");
        m_session = std::make_unique<InstallerSession>(context, &m_sink);
        m_session->FormCreate();
        m_dm = std::make_unique<TDM>(ServiceHosts::Of(*m_session), m_session->Log(), m_prompter,
                                     HttpOptions{m_service.CaFile().string()});
        return StartupCheck(*m_session, *m_dm, m_prompter, m_view).Run();
    }

    test::TempFolder m_folder;
    test::ScriptedService m_service;
    test::ScriptedPrompter m_prompter;
    BufferLogSink m_sink;
    RecordingStartupView m_view;
    std::unique_ptr<InstallerSession> m_session;
    std::unique_ptr<TDM> m_dm;
};

TEST_F(StartupCheckTest, UnreachableServiceLaunchesEvenWhenWaiting)
{
    const std::string refused = "https://127.0.0.1:" + std::to_string(test::UnusedLocalPort()) + "/";
    EXPECT_EQ(Run({"/wait"}, refused), StartupCheck::Ending::Launched);
    EXPECT_EQ(m_view.GetLight(StartupView::Light::Connect), LightColour::Red);
    EXPECT_EQ(m_view.GetLight(StartupView::Light::Api), LightColour::Grey);
    EXPECT_EQ(m_view.Events, std::vector<std::string>{"launch"});
    EXPECT_FALSE(m_view.Enabled);
}

TEST_F(StartupCheckTest, FirstStartOpensTheLogon)
{
    m_folder.Write("release/zorvane.ini", "");
    EXPECT_EQ(Run(), StartupCheck::Ending::Terminated);
    EXPECT_EQ(m_view.Events, (std::vector<std::string>{"logon", "terminate"}));

    m_view.Events.clear();
    m_view.OnLogon = [this] { m_session->Logon().LoggedOn = true; };
    EXPECT_EQ(Run(), StartupCheck::Ending::Requeued);
    EXPECT_EQ(m_view.Events, (std::vector<std::string>{"logon", "queue"}));
    EXPECT_EQ(m_view.GetLight(StartupView::Light::Account), LightColour::Green);
    // The first run of a new installation wrote the settings file.
    EXPECT_TRUE(std::filesystem::exists(m_folder.Path() / "release" / "zorvane.ini"));
}

TEST_F(StartupCheckTest, RefusedAccountStopsWithoutLogon)
{
    m_service.Reply("verifyuser", R"({"result":"false"})");
    EXPECT_EQ(Run(), StartupCheck::Ending::WaitingForUser);
    EXPECT_EQ(m_view.GetLight(StartupView::Light::Account), LightColour::Red);
    EXPECT_EQ(m_view.AccountPanel, "user: ada@example.org");
    EXPECT_TRUE(m_view.Events.empty());
    EXPECT_FALSE(m_view.Enabled);
}

TEST_F(StartupCheckTest, InstallerVersionMustBeExactlyOne)
{
    m_service.Reply("verifyloader", R"({"version":"1.0"})");
    EXPECT_EQ(Run(), StartupCheck::Ending::WaitingForUser);
    EXPECT_EQ(m_view.GetLight(StartupView::Light::Api), LightColour::Red);
}

TEST_F(StartupCheckTest, ProposesANewerReleaseAndReturnsAfterTheWindow)
{
    m_view.Latest = "9.4";
    m_prompter.Answer(StartupCheck::kInstallQuestionId, PromptButton::Yes);
    EXPECT_EQ(Run(), StartupCheck::Ending::Requeued);
    EXPECT_EQ(m_prompter.Texts(), std::vector<std::string>{"Ready to install #9.4\nContinue?"});
    EXPECT_EQ(m_view.Events, (std::vector<std::string>{"releases", "queue"}));
    EXPECT_TRUE(m_view.InstallMarked);
}

TEST_F(StartupCheckTest, TextOrderDecidesWhatIsNewer)
{
    m_folder.Write("release/zorvane.ini",
                   "[General]\r\nemail=a@b.c\r\ninline=D\r\n[Version]\r\nversion=9.3\r\n");
    m_folder.Write("install.ver", "install complete, reboot advised\r\n");
    m_view.Latest = "9.10"; // "3" sorts after "1"
    EXPECT_EQ(Run(), StartupCheck::Ending::Launched);
    EXPECT_TRUE(m_prompter.Prompts().empty());
    EXPECT_EQ(m_view.Message, "Please verify updates");
    EXPECT_TRUE(m_view.Enabled);

    m_view.Latest = "9.30";
    m_prompter.Answer(StartupCheck::kInstallQuestionId, PromptButton::No);
    EXPECT_EQ(Run(), StartupCheck::Ending::Launched);
    EXPECT_EQ(m_prompter.Texts().back(),
              "There is a newer version of Zorvane. \nInstalled #9.3. Latest #9.30\nDo you wish to install?");
}

TEST_F(StartupCheckTest, UnfinishedInstallationWaitsForTheUser)
{
    m_folder.Write("release/zorvane.ini",
                   "[General]\r\nemail=a@b.c\r\ninline=D\r\n[Version]\r\nversion=9.4\r\n");
    m_view.Latest = "9.4";
    EXPECT_EQ(Run(), StartupCheck::Ending::WaitingForUser);
    EXPECT_TRUE(m_prompter.Prompts().empty());
    EXPECT_TRUE(m_view.InstallMarked);
    EXPECT_EQ(m_view.Message, "Please verify updates"); // set after the install message, no server stack yet
    EXPECT_TRUE(m_session->WaitMode());
}

TEST_F(StartupCheckTest, IncrementalUpdatesAreProposedWhenTheServerStackIsThere)
{
    m_folder.Write("install.ver", "x");
    m_folder.Write("xampp/" + std::string(paths::ExecutableName("xamppconfig")), "tool");
    m_view.NewModules = true;
    m_prompter.Answer(StartupCheck::kUpdatesQuestionId, PromptButton::No);
    EXPECT_EQ(Run(), StartupCheck::Ending::Launched);
    EXPECT_TRUE(m_view.IncrementalMarked);
    EXPECT_EQ(m_view.Events, (std::vector<std::string>{"modules?", "launch"}));
}

TEST_F(StartupCheckTest, DisabledVersionCheckSkipsAllProposals)
{
    m_folder.Write("release/zorvane.ini",
                   "[General]\r\nemail=a@b.c\r\ninline=D\r\n[Version]\r\nversioncheck=N\r\n");
    m_folder.Write("xampp/" + std::string(paths::ExecutableName("xamppconfig")), "tool");
    m_view.Latest = "9.9";
    m_view.NewModules = true;
    EXPECT_EQ(Run(), StartupCheck::Ending::Launched);
    EXPECT_TRUE(m_view.DisableChecked);
    EXPECT_TRUE(m_prompter.Prompts().empty());
    EXPECT_EQ(m_view.Events, std::vector<std::string>{"launch"});

    m_view.Events.clear();
    EXPECT_EQ(Run({"/wait"}), StartupCheck::Ending::WaitingForUser);
    EXPECT_TRUE(m_view.Events.empty());
}

TEST(StartupCheckOrderTest, ByteWiseTextOrder)
{
    EXPECT_TRUE(StartupCheck::SortsBefore("", "1"));
    EXPECT_FALSE(StartupCheck::SortsBefore("", ""));
    EXPECT_TRUE(StartupCheck::SortsBefore("9.1", "9.10"));
    EXPECT_FALSE(StartupCheck::SortsBefore("9.3", "9.10"));
    EXPECT_FALSE(StartupCheck::SortsBefore("9.4", "9.4"));
    EXPECT_TRUE(StartupCheck::SortsBefore("9.4", "9.4a"));
    EXPECT_TRUE(StartupCheck::SortsBefore("9.4", "9.\xC3\xA9")); // high bytes sort last
    EXPECT_TRUE(StartupCheck::SortsBefore("A", "a"));
}

} // namespace
} // namespace zorvane
