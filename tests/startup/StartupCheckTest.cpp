/*
 * Runs the whole startup check against a scripted local service, with queued answers to its
 * questions and a view that records what it is told. The check goes from the connection to the
 * installer version, the account, the releases and the modules, and ends by launching, waiting,
 * requeuing itself or terminating. Each run builds a new session and TDM over the same folder, so
 * one run affects the next only through files, service replies, queued answers and the recording
 * view. Tests therefore prepare those first, then run, then read the view, the prompts and the
 * commands the service received.
 */
#include "startup/StartupCheck.h"
#include "client/TDM.h"
#include "common/Errors.h"
#include "common/Paths.h"
#include "support/ScriptedPrompter.h"
#include "support/ScriptedService.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace zorvane {
namespace {

// One object serves as both the window and the catalogue report. Calls whose order matters append
// to Events, while most others overwrite a field, so a test sees only the last text or colour. A
// test with several runs must clear Events or replace the view, or it reads leftovers.
class RecordingStartupView : public StartupView, public CatalogueReport
{
public:
    void Repaint() override {}
    void SetLight(Light light, LightColour colour) override { Lights[light] = colour; }
    // A light that was never set reads as Grey, which lets a test tell "not reached" from Red or
    // Green.
    LightColour GetLight(Light light) const override
    {
        auto it = Lights.find(light);
        return it == Lights.end() ? LightColour::Grey : it->second;
    }
    void SetDisableVersionCheck(bool checked) override { DisableChecked = checked; }
    bool DisableVersionCheck() const override { return DisableChecked; }
    void SetAccountPanel(const std::string& text) override { AccountPanel = text; }
    void SetMessage(const std::string& text) override { Message = text; }
    void SetStatus(const std::string& text) override { Status = text; }
    void MarkInstall() override { InstallMarked = true; }
    void MarkIncremental() override { IncrementalMarked = true; }
    void EnableActions(bool ideInstalled) override
    {
        Enabled = true;
        RunEnabled = ideInstalled;
    }
    // The event is noted before the callback runs. The callback plays the user inside the logon
    // window: what it changes in the session is what the check finds when the window closes.
    // Without a callback the user has closed it without logging on.
    void ShowLogon() override
    {
        Events.push_back("logon");
        if (OnLogon)
            OnLogon();
    }
    void ShowCatalogueLine(const std::string& line) override { CatalogueLines.push_back(line); }
    // "modules?" marks a loaded catalogue and "modules" an opened module window; the two must stay
    // distinct for the order checks.
    void ShowModuleLoad(const ModuleCatalogue::Loaded& loaded) override
    {
        Events.push_back("modules?");
        ModuleLoad = loaded.Result;
    }
    // The result steers the check: true lets it go on without an answer, false makes the error
    // leave the run as an exception.
    bool ShowQuestionFailure(const std::string& message) override
    {
        Failures.push_back(message);
        return GoOnAfterFailure;
    }
    void OpenReleaseWindow() override { Events.push_back("releases"); }
    void OpenModuleWindow() override { Events.push_back("modules"); }
    void RunLaunch() override { Events.push_back("launch"); }
    void QueueStartupCheck() override { Events.push_back("queue"); }
    void Terminate() override { Events.push_back("terminate"); }

    std::map<Light, LightColour> Lights;
    bool DisableChecked = false;
    std::string AccountPanel, Message, Status;
    bool InstallMarked = false, IncrementalMarked = false, Enabled = false, RunEnabled = false;
    std::vector<std::string> CatalogueLines, Failures;
    // Stays empty while no module catalogue has been reported.
    std::optional<ModuleCatalogue::LoadResult> ModuleLoad;
    bool GoOnAfterFailure = true;
    std::function<void()> OnLogon;
    std::vector<std::string> Events;
};

// The catalogue offers this release first.
std::string Releases(const std::string& latest, const std::string& type = "Release-3")
{
    // The second release is fixed at 1.0, so a test can see which one is taken when the first does
    // not count. Both arguments go into the JSON unescaped and must not contain quotes.
    return R"({"versions":[{"deploy_id":")" + latest + R"(","zorv_version_type":")" + type +
           R"("},{"deploy_id":"1.0","zorv_version_type":"Release-3"}]})";
}

// One module that has no version file here.
const char* kNewModule = R"({"modules":[{"module_name":"snippets","module_version_type":"release",
 "module_ver":"1.0","module_location":"[%instance%]\\modules","file_or_folder":"File"}]})";

class StartupCheckTest : public ::testing::Test
{
protected:
    // The starting state passes the version and account steps: the version reply has white space
    // around the 1, which must be ignored, and the settings hold an account, so no logon opens.
    // Tests override single replies or files to leave this path.
    StartupCheckTest()
    {
        m_service.Reply("verifyloader", R"({"version":" 1\r\n"})");
        m_service.Reply("verifyuser", R"({"result":"true"})");
        m_folder.Write("release/zorvane.ini", "[General]\r\nemail=ada@example.org\r\ninline=D\r\n");
    }

    // An empty primary base means the scripted service itself. The prepare hook gets the session
    // after FormCreate and before the TDM takes its hosts from it, so a test can change a session
    // that is already set up.
    StartupCheck::Ending Run(std::vector<std::string> arguments = {}, std::string primary = "",
                             const std::function<void(InstallerSession&)>& prepare = {})
    {
        ProgramContext context;
        context.ProgramFolder = m_folder.Path();
        context.Arguments = std::move(arguments);
        context.PrimaryBase = primary.empty() ? m_service.Base() : primary;
        context.MirrorBase = m_mirror.empty() ? m_service.Base("/mirror/") : m_mirror;
        m_session = std::make_unique<InstallerSession>(context, &m_sink);
        m_session->FormCreate();
        if (prepare)
            prepare(*m_session);
        // The scripted service's CA file is passed in so that the client can verify its
        // certificate.
        m_dm = std::make_unique<TDM>(ServiceHosts::Of(*m_session), m_session->Log(), m_prompter,
                                     HttpOptions{m_service.CaFile().string()});
        return StartupCheck(*m_session, *m_dm, m_prompter, m_view, &m_view).Run();
    }

    test::TempFolder m_folder;
    test::ScriptedService m_service;
    test::ScriptedPrompter m_prompter;
    BufferLogSink m_sink;
    RecordingStartupView m_view;
    std::string m_mirror; // the service's own mirror when empty
    // Kept after the run so that tests can inspect it; the next run replaces it, and references
    // taken from it earlier become invalid.
    std::unique_ptr<InstallerSession> m_session;
    std::unique_ptr<TDM> m_dm;
};

// Nothing listens on this loopback port, so the connection is refused at once instead of running
// into a timeout.
std::string RefusedBase()
{
    return "https://127.0.0.1:" + std::to_string(test::UnusedLocalPort()) + "/";
}

// The status names why the host is down and the mirror is offered at once; on No the launch runs.
TEST_F(StartupCheckTest, UnreachableServiceIsNamedAndLaunchesEvenWhenWaiting)
{
    m_prompter.Answer(TDM::kMirrorQuestionId, PromptButton::No);
    // With /wait a run can end in WaitingForUser, but without a connection there is nothing to
    // wait for and the launch goes ahead.
    EXPECT_EQ(Run({"/wait"}, RefusedBase()), StartupCheck::Ending::Launched);
    EXPECT_EQ(m_view.GetLight(StartupView::Light::Connect), LightColour::Red);
    // Grey, not Red: the check stopped before it asked for the installer version.
    EXPECT_EQ(m_view.GetLight(StartupView::Light::Api), LightColour::Grey);
    EXPECT_EQ(m_view.Events, std::vector<std::string>{"launch"});
    EXPECT_FALSE(m_view.Enabled);

    const std::string prefix = TDM::kUnreachableText;
    // The status must be longer than the fixed text, because the reason for the failure follows
    // it.
    ASSERT_GT(m_view.Status.size(), prefix.size());
    EXPECT_EQ(m_view.Status.substr(0, prefix.size()), prefix);
    ASSERT_EQ(m_prompter.Prompts().size(), 1u);
    // The question opens with the complete status, so the user reads the same reason in both
    // places.
    EXPECT_EQ(m_prompter.Prompts()[0].Text.substr(0, m_view.Status.size()), m_view.Status);
    // The mirror is the scripted service here, so an empty list proves that it is not contacted
    // after a No.
    EXPECT_TRUE(m_service.Commands().empty());
}

TEST_F(StartupCheckTest, YesToTheMirrorGoesOnThereOrNamesTheMirrorsFailure)
{
    m_prompter.Answer(TDM::kMirrorQuestionId, PromptButton::Yes);
    m_folder.Write("install.ver", "x");
    EXPECT_EQ(Run({}, RefusedBase()), StartupCheck::Ending::Launched);
    EXPECT_TRUE(m_dm->Hosts().OnMirror());
    EXPECT_EQ(m_view.GetLight(StartupView::Light::Connect), LightColour::Green);
    EXPECT_TRUE(m_view.Enabled);
    // Stops the test here if no command arrived, since front() on an empty list is undefined.
    ASSERT_FALSE(m_service.Commands().empty());
    EXPECT_EQ(m_service.Commands().front().Prefix, "/mirror/");

    // The mirror is down too: the status names the mirror's failure, not the first host's.
    m_view = RecordingStartupView();
    // The port is the mark by which the status text shows whose failure it reports, as both hosts
    // have the same address.
    const std::string mirrorPort = std::to_string(test::UnusedLocalPort());
    m_mirror = "https://127.0.0.1:" + mirrorPort + "/m/";
    m_prompter.Answer(TDM::kMirrorQuestionId, PromptButton::Yes);
    EXPECT_EQ(Run({}, RefusedBase()), StartupCheck::Ending::Launched);
    EXPECT_EQ(m_prompter.Count(TDM::kMirrorQuestionId), 2); // once per run
    EXPECT_EQ(m_view.GetLight(StartupView::Light::Connect), LightColour::Red);
    EXPECT_EQ(m_view.Status.substr(0, std::string(TDM::kUnreachableText).size()), TDM::kUnreachableText);
    EXPECT_NE(m_view.Status.find(mirrorPort), std::string::npos) << m_view.Status;
    EXPECT_FALSE(m_view.Enabled);
}

TEST_F(StartupCheckTest, FirstStartOpensTheLogon)
{
    // An empty settings file has no account, which is what makes the check open the logon.
    m_folder.Write("release/zorvane.ini", "");
    EXPECT_EQ(Run(), StartupCheck::Ending::Terminated);
    EXPECT_EQ(m_view.Events, (std::vector<std::string>{"logon", "terminate"}));

    m_view.Events.clear();
    // The lambda reads m_session when it is called, not when it is set, so it logs on the session
    // that the next run creates. A reference to the session taken here would belong to the
    // finished run.
    m_view.OnLogon = [this] { m_session->Logon().LoggedOn = true; };
    EXPECT_EQ(Run(), StartupCheck::Ending::Requeued);
    EXPECT_EQ(m_view.Events, (std::vector<std::string>{"logon", "queue"}));
    EXPECT_EQ(m_view.GetLight(StartupView::Light::Account), LightColour::Green);
    // The first run of a new installation wrote the settings file.
    EXPECT_TRUE(std::filesystem::exists(m_folder.Path() / "release" / "zorvane.ini"));
}

TEST_F(StartupCheckTest, RefusedAccountStopsWithoutLogon)
{
    // The account is known but the service rejects it: the light turns red and the check waits,
    // and the logon window is left for the user to open.
    m_service.Reply("verifyuser", R"({"result":"false"})");
    EXPECT_EQ(Run(), StartupCheck::Ending::WaitingForUser);
    EXPECT_EQ(m_view.GetLight(StartupView::Light::Account), LightColour::Red);
    EXPECT_EQ(m_view.AccountPanel, "user: ada@example.org");
    EXPECT_TRUE(m_view.Events.empty());
    EXPECT_FALSE(m_view.Enabled);
}

TEST_F(StartupCheckTest, InstallerVersionMustBeExactlyOne)
{
    // The reply is compared as text after trimming: " 1\r\n" passes in the other tests, while
    // "1.0" fails although it is the same number.
    m_service.Reply("verifyloader", R"({"version":"1.0"})");
    EXPECT_EQ(Run(), StartupCheck::Ending::WaitingForUser);
    EXPECT_EQ(m_view.GetLight(StartupView::Light::Api), LightColour::Red);
}

TEST_F(StartupCheckTest, ProposesANewerReleaseAndReturnsAfterTheWindow)
{
    m_service.Reply("getversions", Releases("9.4"));
    m_prompter.Answer(StartupCheck::kInstallQuestionId, PromptButton::Yes);
    EXPECT_EQ(Run(), StartupCheck::Ending::Requeued);
    // No release is installed here, so the question has its short form; with one installed it
    // names both releases.
    EXPECT_EQ(m_prompter.Texts(), std::vector<std::string>{"Ready to install #9.4\nContinue?"});
    // After the release window the check does not continue but queues itself, so the next pass
    // starts from what the window has changed.
    EXPECT_EQ(m_view.Events, (std::vector<std::string>{"releases", "queue"}));
    EXPECT_TRUE(m_view.InstallMarked);
}

TEST_F(StartupCheckTest, TextOrderDecidesWhatIsNewer)
{
    // The installed release is 9.3. Against it "9.10" loses at the third character, so nothing is
    // proposed, while "9.30" has 9.3 as its beginning and is longer, which makes it newer.
    m_folder.Write("release/zorvane.ini",
                   "[General]\r\nemail=a@b.c\r\ninline=D\r\n[Version]\r\nversion=9.3\r\n");
    m_folder.Write("install.ver", "install complete, reboot advised\r\n");
    m_service.Reply("getversions", Releases("9.10")); // "3" sorts after "1"
    EXPECT_EQ(Run(), StartupCheck::Ending::Launched);
    EXPECT_TRUE(m_prompter.Prompts().empty());
    EXPECT_EQ(m_view.Message, "Please verify updates");
    EXPECT_TRUE(m_view.Enabled);

    m_service.Reply("getversions", Releases("9.30"));
    m_prompter.Answer(StartupCheck::kInstallQuestionId, PromptButton::No);
    EXPECT_EQ(Run(), StartupCheck::Ending::Launched);
    EXPECT_EQ(m_prompter.Texts().back(),
              "There is a newer version of Zorvane. \nInstalled #9.3. Latest #9.30\nDo you wish to install?");
}

TEST_F(StartupCheckTest, UnfinishedInstallationWaitsForTheUser)
{
    m_folder.Write("release/zorvane.ini",
                   "[General]\r\nemail=a@b.c\r\ninline=D\r\n[Version]\r\nversion=9.4\r\n");
    // The installed release equals the latest, so there is no question. Only the absent
    // install.ver shows that the installation did not finish.
    m_service.Reply("getversions", Releases("9.4"));
    EXPECT_EQ(Run(), StartupCheck::Ending::WaitingForUser);
    EXPECT_TRUE(m_prompter.Prompts().empty());
    EXPECT_TRUE(m_view.InstallMarked);
    EXPECT_EQ(m_view.Message, "Please verify updates"); // set after the install message, no server stack yet
    // The run was started without /wait, so the check itself has switched the session to waiting.
    EXPECT_TRUE(m_session->WaitMode());
}

// Up to date only when the installed release is the first the catalogue lists and the last
// installation finished.
TEST_F(StartupCheckTest, UpToDateOnlyWhenTheNewestIsInstalledAndFinished)
{
    // The installed text must equal the first listed one in full: "9.4.1" is only a beginning of
    // "9.4.10", and "1.0" is listed but second. With an empty catalogue and no installed release,
    // two empty texts must not count as a match.
    const struct
    {
        const char* Installed;
        std::string Catalogue;
        bool Finished;
        const char* Status;
    } cases[] = {
        {"9.4.1", Releases("9.4.1"), true, "Zorvane 9.4.1 is up to date"},
        {"9.4.1", Releases("9.4.1"), false, ""},
        {"9.4", Releases("9.4.1"), true, ""},
        {"9.4.1", Releases("9.4.10"), true, ""},
        {"1.0", Releases("9.4.1"), true, ""}, // listed, but not first
        {"", R"({"versions":[]})", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Installed) + (c.Finished ? " finished" : " unfinished"));
        m_folder.Write("release/zorvane.ini",
                       std::string("[General]\r\nemail=a@b.c\r\ninline=D\r\n[Version]\r\n"
                                   "version=") +
                           c.Installed + "\r\n");
        // The marker of the previous row is removed first, so that each row decides for itself
        // whether the installation finished.
        std::filesystem::remove(m_folder.Path() / "install.ver");
        if (c.Finished)
            m_folder.Write("install.ver", "x");
        m_service.Reply("getversions", c.Catalogue);
        // Rows with a newer release use this answer; in the others no question comes and it stays
        // queued.
        m_prompter.Answer(StartupCheck::kInstallQuestionId, PromptButton::No);
        m_view = RecordingStartupView();
        Run({"/wait"});
        EXPECT_EQ(m_view.Status, c.Status);
    }
}

TEST_F(StartupCheckTest, IncrementalUpdatesAreProposedWhenTheServerStackIsThere)
{
    m_folder.Write("install.ver", "x");
    // The server stack counts as present once this file exists; its content here is only filler.
    m_folder.Write("xampp/" + std::string(paths::ExecutableName("xamppconfig")), "tool");
    m_service.Reply("getmodules", kNewModule);
    m_prompter.Answer(StartupCheck::kUpdatesQuestionId, PromptButton::No);
    EXPECT_EQ(Run(), StartupCheck::Ending::Launched);
    EXPECT_TRUE(m_view.IncrementalMarked);
    EXPECT_EQ(m_view.Events, (std::vector<std::string>{"modules?", "launch"}));
    EXPECT_EQ(m_view.ModuleLoad, ModuleCatalogue::LoadResult::Listed);

    // Installed: nothing new, no question.
    m_folder.Write("release/modules/snippets.pver", "version=1.0\r\n");
    m_view = RecordingStartupView();
    EXPECT_EQ(Run(), StartupCheck::Ending::Launched);
    EXPECT_FALSE(m_view.IncrementalMarked);
    // The count covers both runs, so 1 means that the second run asked nothing.
    EXPECT_EQ(m_prompter.Count(StartupCheck::kUpdatesQuestionId), 1);
}

// The check asks the catalogues itself, in the order the windows that once answered did: the
// releases, then the modules after the PHP folder is parked (the launch puts it back).
TEST_F(StartupCheckTest, AsksTheReleasesThenParksPhpAndAsksTheModules)
{
    m_folder.Write("install.ver", "x");
    m_folder.Write("xampp/" + std::string(paths::ExecutableName("xamppconfig")), "tool");
    // The version file names the folder its PHP belongs in: parking moves xampp/php to
    // xampp/php82.
    m_folder.Write("xampp/php/zorvane.ver", "folder=php82\r\n");
    m_service.Reply("getmodules", kNewModule);
    m_prompter.Answer(StartupCheck::kUpdatesQuestionId, PromptButton::No);
    EXPECT_EQ(Run(), StartupCheck::Ending::Launched);

    std::vector<std::string> asked;
    // Keeps the part before the first semicolon, so parameters do not matter; a command without
    // one is kept whole, as substr accepts npos as a length.
    for (const auto& received : m_service.Commands())
        asked.push_back(received.Command.substr(0, received.Command.find(';')));
    // Comparing the full list also proves that no catalogue is asked twice.
    EXPECT_EQ(asked, (std::vector<std::string>{"CMD=verifyloader", "CMD=verifyuser", "CMD=getversions",
                                               "CMD=getmodules"}));
    // The recording view only notes the launch and moves nothing back, so the parked state is
    // still there to be checked after the run.
    EXPECT_TRUE(std::filesystem::exists(m_folder.Path() / "xampp" / "php82" / "zorvane.ver"));
    EXPECT_FALSE(std::filesystem::exists(m_folder.Path() / "xampp" / "php"));
    EXPECT_NE(test::ReadFile(m_folder.Path() / "release" / "zorvane.ini").find("phpver=php82\r\n"),
              std::string::npos);
    EXPECT_TRUE(m_view.Failures.empty()) << ::testing::PrintToString(m_view.Failures);
}

TEST_F(StartupCheckTest, PreReleasesTickedInThisSessionCountForTheLatestRelease)
{
    m_folder.Write("install.ver", "x");
    m_service.Reply("getversions", Releases("9.6p", "Pre-release-3"));
    const auto ticked = [](InstallerSession& session) { session.PreReleases().Show = true; };
    m_prompter.Answer(StartupCheck::kInstallQuestionId, PromptButton::No);
    Run({}, "", ticked);
    // The hook set only Show; Active is true once the run has taken the choice over.
    EXPECT_TRUE(m_session->PreReleases().Active);

    m_prompter.Answer(StartupCheck::kInstallQuestionId, PromptButton::No);
    // The new session has no tick, so 9.6p is passed over and the next release, 1.0, is proposed.
    // The choice is thus not stored between sessions.
    Run();
    EXPECT_EQ(m_prompter.Texts(), (std::vector<std::string>{"Ready to install #9.6p\nContinue?",
                                                            "Ready to install #1.0\nContinue?"}));
}

// A reply that is not JSON: the window shows the error and the check goes on without an answer,
// as it did when the release window answered; the terminal ends with the error.
TEST_F(StartupCheckTest, AFailedQuestionIsShownAndTheCheckGoesOnOrEnds)
{
    m_folder.Write("install.ver", "x");
    m_service.Reply("getversions", "not json");
    EXPECT_EQ(Run(), StartupCheck::Ending::Launched);
    ASSERT_EQ(m_view.Failures.size(), 1u);
    EXPECT_TRUE(m_prompter.Prompts().empty()); // no latest release, no proposal
    EXPECT_EQ(m_view.Events, std::vector<std::string>{"launch"});

    m_view = RecordingStartupView();
    // Makes the view behave like the terminal. The exception then leaves the run before the
    // launch, hence the empty event list below.
    m_view.GoOnAfterFailure = false;
    EXPECT_THROW(Run(), ReplyError);
    EXPECT_TRUE(m_view.Events.empty());
}

TEST_F(StartupCheckTest, DisabledVersionCheckSkipsAllProposals)
{
    m_folder.Write("release/zorvane.ini",
                   "[General]\r\nemail=a@b.c\r\ninline=D\r\n[Version]\r\nversioncheck=N\r\n");
    // The stack, a newer release and a new module are all provided, so the switched-off version
    // check is the only reason for the silence.
    m_folder.Write("xampp/" + std::string(paths::ExecutableName("xamppconfig")), "tool");
    m_service.Reply("getversions", Releases("9.9"));
    m_service.Reply("getmodules", kNewModule);
    EXPECT_EQ(Run(), StartupCheck::Ending::Launched);
    EXPECT_TRUE(m_view.DisableChecked);
    EXPECT_TRUE(m_prompter.Prompts().empty());
    // There is no "modules?" entry either, so the module catalogue is not even loaded.
    EXPECT_EQ(m_view.Events, std::vector<std::string>{"launch"});

    m_view.Events.clear();
    EXPECT_EQ(Run({"/wait"}), StartupCheck::Ending::WaitingForUser);
    EXPECT_TRUE(m_view.Events.empty());
}

TEST(StartupCheckOrderTest, ByteWiseTextOrder)
{
    // The order is strict: equal texts, even empty ones, do not sort before each other, and a text
    // sorts before any longer one that begins with it.
    EXPECT_TRUE(StartupCheck::SortsBefore("", "1"));
    EXPECT_FALSE(StartupCheck::SortsBefore("", ""));
    EXPECT_TRUE(StartupCheck::SortsBefore("9.1", "9.10"));
    EXPECT_FALSE(StartupCheck::SortsBefore("9.3", "9.10"));
    EXPECT_FALSE(StartupCheck::SortsBefore("9.4", "9.4"));
    EXPECT_TRUE(StartupCheck::SortsBefore("9.4", "9.4a"));
    // The byte 0xC3 is 195 unsigned but -61 as a signed char, which would wrongly put it before
    // "4" with its 52.
    EXPECT_TRUE(StartupCheck::SortsBefore("9.4", "9.\xC3\xA9")); // high bytes sort last
    // Case counts, as "A" is 65 and "a" is 97.
    EXPECT_TRUE(StartupCheck::SortsBefore("A", "a"));
}

} // namespace
} // namespace zorvane
