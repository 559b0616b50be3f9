/*
 * Checks the way from the run button to a started IDE: the configuration tool, the folders put in
 * place, the port checks and the start of server and IDE. The launcher works on a session in a
 * temporary installation, asks through a scripted prompter and reports window changes to a
 * recording view. Small helper programs note their own starts in a file, and listener processes
 * really hold ports. Two cases swap the source of process information for one of their own, to get
 * answers that a real system gives rarely. Programs, ports and answers have to be set up before
 * the launcher runs.
 */
#include "launch/Launcher.h"
#include "common/Errors.h"
#include "support/ChildProcess.h"
#include "support/FakeProcesses.h"
#include "support/HelperPrograms.h"
#include "support/ScriptedPrompter.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <thread>

namespace zorvane {
namespace {

namespace fs = std::filesystem;

// Notes the calls as words in one list, so a test can compare their order and number and not just
// whether they happened.
class RecordingView : public LaunchView
{
public:
    void HideMainWindow() override { Events.push_back("hide"); }
    void ShowMainWindow() override { Events.push_back("show"); }
    void EndInstaller() override { Events.push_back("end"); }
    std::vector<std::string> Events;
};

using Prompts = std::vector<std::pair<std::string, std::string>>; // id, text

// Keeps the prompts in the order they were asked, so one comparison covers wording, order and
// number.
Prompts Recorded(const test::ScriptedPrompter& prompter)
{
    Prompts prompts;
    for (const auto& prompt : prompter.Prompts())
        prompts.emplace_back(prompt.Id, prompt.Text);
    return prompts;
}

// The texts are spelled out here and not taken from Launcher, so a changed wording fails the
// tests.
const std::string kBlockedText = "Zorvane cannot start due to lack of access to one or more configured "
                                 "ports. Please correct and try again.";
const std::string kHintText = "If you have another MySQL instance running, then disable MySQL in the IDE "
                              "preferences, or change MySQL port.";

// A temporary installation (its path has a blank) with the ports on unused loopback ports.
class LauncherTest : public ::testing::Test
{
protected:
    // The session is built from m_folder and m_sink, so both have to stay declared before it.
    LauncherTest() : m_session(Context(m_folder.Path()), &m_sink)
    {
        fs::create_directories(Release());
        m_session.FormCreate();
        // Unused ports keep the launch free of questions unless a case occupies a port itself.
        Settings().WebPort = test::UnusedPort();
        Settings().DebugPort = test::UnusedPort();
        Settings().MySqlPort = test::UnusedPort();
    }

    static ProgramContext Context(const fs::path& folder)
    {
        ProgramContext context;
        context.ProgramFolder = folder;
        // Both service addresses point at this machine, so a launch cannot reach an outside host.
        context.PrimaryBase = "https://127.0.0.1:1/";
        context.MirrorBase = "https://127.0.0.1:1/mirror/";
        return context;
    }

    // The return type needs its namespace because inside this class the name Settings means this
    // method.
    zorvane::Settings& Settings() { return m_session.Settings(); }
    fs::path Release() const { return m_folder.Path() / "release"; }
    fs::path Xampp(const std::string& relative) const { return m_folder.Path() / "xampp" / relative; }

    // Without the server just one start is to be expected, which keeps the waiting simple.
    void InstallPrograms(bool withServer = true)
    {
        test::InstallStandIn(Release() / "zorvaneide");
        if (withServer)
            test::InstallStandIn(Release() / "zorvaneserver");
    }

    // Makes a new launcher for each run. Cases that need the launcher afterwards, or another
    // source of processes, build their own.
    LaunchResult Run()
    {
        Launcher launcher(m_session, m_processes, m_prompter, m_view);
        return launcher.BBRunClick();
    }

    // The ending is passed in whole because its wording and line break differ from port to port.
    static std::string Question(const std::string& port, const std::string& entry, const std::string& ending)
    {
        return "Port " + port + " is in use by process " + entry + ending;
    }

    test::TempFolder m_folder{"zorvane launch"};
    BufferLogSink m_sink;
    InstallerSession m_session;
    // Made without arguments it looks at the real system, so it finds the listener processes and
    // this test itself.
    ProcessControl m_processes;
    test::ScriptedPrompter m_prompter;
    RecordingView m_view;
};

TEST_F(LauncherTest, StartsServerAndIdeInTheInstanceFolderThenEndsTheInstaller)
{
    InstallPrograms();
    EXPECT_EQ(Run(), LaunchResult::IdeStarted);
    EXPECT_EQ(m_view.Events, std::vector<std::string>{"end"});
    // The configuration tool is not installed here either. The launch passes over that in silence,
    // while the configuration button reports it.
    EXPECT_TRUE(m_prompter.Prompts().empty());

    // The programs run on their own and may note their start after the launcher has returned,
    // hence the waiting.
    auto starts = test::WaitForStarts(Release(), 2);
    ASSERT_EQ(starts.size(), 2u);
    // Server and IDE may write their notes in either order. Sorted by name, "zorvaneide" comes
    // before "zorvaneserver".
    std::sort(starts.begin(), starts.end(),
              [](const auto& a, const auto& b) { return a.Program < b.Program; });
    EXPECT_EQ(starts[0].Program, "zorvaneide");
    EXPECT_EQ(starts[0].Arguments, std::vector<std::string>{"/ver-9.4"});
    EXPECT_EQ(starts[1].Program, "zorvaneserver");
    EXPECT_TRUE(starts[1].Arguments.empty());
    // The canonical path keeps a symbolic link in the temporary folder's path from making the same
    // folder look different.
    for (const auto& start : starts)
        EXPECT_EQ(start.WorkingFolder, fs::canonical(Release()).string());
}

// A port must never count as free only because nobody could look: the launch stops with the
// error and starts nothing.
TEST_F(LauncherTest, AnUnreadableSocketListStopsTheLaunch)
{
    InstallPrograms();
    // A source that fails at the question of who owns a port. Its other two methods give harmless
    // answers because the interface demands them.
    struct : platform::ProcessSource
    {
        std::vector<Process> Processes() const override { return {}; }
        std::optional<int> PortOwner(std::uint16_t) const override
        {
            throw SystemError("Cannot read the list of listening sockets /proc/net/tcp", "Permission denied");
        }
        bool End(int) const override { return false; }
    } unreadable;
    const ProcessControl blind(m_folder.Path(), unreadable);
    Launcher launcher(m_session, blind, m_prompter, m_view);
    EXPECT_THROW(launcher.BBRunClick(), SystemError);
    EXPECT_TRUE(m_prompter.Prompts().empty());
    EXPECT_TRUE(m_view.Events.empty());
    // A program started by mistake would need a moment to leave its note, so looking at once could
    // miss it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(test::ReadStarts(Release()).empty());
}

TEST_F(LauncherTest, MissingServerStillStartsTheIde)
{
    InstallPrograms(false);
    EXPECT_EQ(Run(), LaunchResult::IdeStarted);
    EXPECT_EQ(m_view.Events, std::vector<std::string>{"end"});
    // No server was installed, so waiting for a second start would be in vain.
    const auto starts = test::WaitForStarts(Release(), 1);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].Program, "zorvaneide");
}

TEST_F(LauncherTest, IdeThatCannotStartIsReportedAndTheInstallerStays)
{
    // The file exists but cannot be executed. That gives IdeNotStarted, whereas an installation
    // without the file gives IdeMissing.
    const auto ide = m_folder.Write("release/zorvaneide", "not a program");
    EXPECT_EQ(Run(), LaunchResult::IdeNotStarted);
    EXPECT_EQ(Recorded(m_prompter),
              (Prompts{{Launcher::kIdeFailedMessage, "could not start " + ide.string()}}));
    // Without "end" the installer stays open, so the user can act on the message.
    EXPECT_TRUE(m_view.Events.empty());
}

TEST_F(LauncherTest, EmptyPortSettingsGetTheirDefaultsInTheSettingsFile)
{
    // Replaces the unused ports set by the fixture, so the launch has to fill in the defaults.
    Settings().WebPort.clear();
    Settings().DebugPort.clear();
    Settings().MySqlPort.clear();
    // The default ports are really checked: should this machine use one, decline.
    for (const char* id :
         {Launcher::kWebPortQuestion, Launcher::kDebugPortQuestion, Launcher::kMySqlPortQuestion})
        m_prompter.Answer(id, PromptButton::No);
    // The result is left unchecked because it depends on the ports this machine uses. The defaults
    // have to be in the file either way.
    Run();
    const std::string settings = test::ReadFile(Release() / "zorvane.ini");
    // The line breaks on both sides matter: "port=" alone would also be found inside "xdbgport="
    // and "mysqlport=".
    EXPECT_NE(settings.find("\r\nport=8010\r\n"), std::string::npos) << settings;
    EXPECT_NE(settings.find("\r\nxdbgport=9000\r\n"), std::string::npos);
    EXPECT_NE(settings.find("\r\nmysqlport=3307\r\n"), std::string::npos);
}

TEST_F(LauncherTest, PortsHeldByOtherProcesses)
{
    using AnswerList = std::vector<std::pair<const char*, PromptButton>>;
    enum Port
    {
        Web,
        Debug,
        MySql
    };
    const struct
    {
        const char* Name;
        // Listed in the order the launcher checks them, because the expected prompts are built by
        // walking through this list.
        std::vector<Port> Held;
        bool UseMySql;
        AnswerList Answers;
        // Still true when the MySQL port is kept: a refusal there brings a hint, while one for the
        // web or debugger port stops the launch.
        bool Started;
        // Holds for all listeners of the row; they end only where the answer is Yes.
        bool HolderEnded;
    } cases[] = {
        {"web port kept", {Web}, true, {{Launcher::kWebPortQuestion, PromptButton::No}}, false, false},
        {"debugger port kept, MySQL port still checked",
         {Debug, MySql},
         true,
         {{Launcher::kDebugPortQuestion, PromptButton::No}, {Launcher::kMySqlPortQuestion, PromptButton::No}},
         false,
         false},
        {"MySQL port kept", {MySql}, true, {{Launcher::kMySqlPortQuestion, PromptButton::No}}, true, false},
        {"web port holder ended", {Web}, true, {{Launcher::kWebPortQuestion, PromptButton::Yes}}, true, true},
        {"MySQL not in use", {MySql}, false, {}, true, false},
    };

    InstallPrograms(false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::error_code ec;
        // The programs note their starts in this file, so one left by the previous row would be
        // counted again.
        fs::remove(Release() / "started.txt", ec);
        Settings().UseLocalMySql = c.UseMySql;
        // The settings still hold the ports of earlier rows. The listeners therefore live for one
        // pass only, or the next row would meet unexpected questions.
        std::vector<std::unique_ptr<test::Listener>> holders;
        Prompts expected;
        for (const Port port : c.Held) {
            holders.push_back(std::make_unique<test::Listener>());
            const auto& holder = *holders.back();
            // The question names the owner as process id, colon and program path. The path is
            // canonical because the system reports a running program with its links resolved.
            const std::string entry =
                holder.Process.PidText() + ": " + fs::canonical(test::ListenerProgram()).string();
            switch (port) {
            case Web:
                Settings().WebPort = holder.Port;
                break;
            case Debug:
                Settings().DebugPort = holder.Port;
                break;
            case MySql:
                Settings().MySqlPort = holder.Port;
                break;
            }
            // The port is occupied but local MySQL is switched off, so no question may come and
            // the listener has to survive.
            if (port == MySql && !c.UseMySql)
                continue;
            const char* id = port == Web     ? Launcher::kWebPortQuestion
                             : port == Debug ? Launcher::kDebugPortQuestion
                                             : Launcher::kMySqlPortQuestion;
            // The web question says "process" and the other two "this process"; the MySQL one also
            // lacks the line break.
            const char* ending = port == Web ? "\n. Do you wish to abort process zorvane_test_listener?"
                                 : port == Debug
                                     ? "\n. Do you wish to abort this process zorvane_test_listener?"
                                     : ". Do you wish to abort this process zorvane_test_listener?";
            expected.emplace_back(id, Question(holder.Port, entry, ending));
            // Both rows that ask about MySQL answer No, and the hint follows that refusal
            // directly.
            if (port == MySql)
                expected.emplace_back(Launcher::kMySqlHint, kHintText);
        }
        // The message comes once and last. In the second row the debugger port already blocks the
        // launch, yet the MySQL question and its hint come before it.
        if (!c.Started)
            expected.emplace_back(Launcher::kPortsBlockedMessage, kBlockedText);

        // Each row gets its own prompter and view, so neither answers nor records carry over.
        test::ScriptedPrompter prompter;
        for (const auto& [id, answer] : c.Answers)
            prompter.Answer(id, answer);
        RecordingView view;
        Launcher launcher(m_session, m_processes, prompter, view);

        EXPECT_EQ(launcher.BBRunClick(), c.Started ? LaunchResult::IdeStarted : LaunchResult::PortsBlocked);
        EXPECT_EQ(Recorded(prompter), expected);
        EXPECT_EQ(launcher.PortsBlocked(), !c.Started);
        for (const auto& holder : holders)
            EXPECT_EQ(holder->Process.HasEnded(), c.HolderEnded);
        if (c.Started) {
            EXPECT_EQ(view.Events, std::vector<std::string>{"end"});
            EXPECT_EQ(test::WaitForStarts(Release(), 1).size(), 1u);
        } else {
            EXPECT_TRUE(view.Events.empty());
            EXPECT_FALSE(fs::exists(Release() / "started.txt"));
        }
    }
}

TEST_F(LauncherTest, AnOwnerThatCannotBeEndedIsAskedAboutAgainUntilNo)
{
    // The test itself holds the web port; the installer never ends its own process.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero, which lets the system pick a free one; getsockname then reads back
    // which it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::listen(fd, 1), 0);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    // The socket address holds the port in network byte order, so it is converted before it
    // becomes text.
    Settings().WebPort = std::to_string(ntohs(address.sin_port));

    // Each Yes fails to free the port and brings the same question back. Two times Yes and one No
    // therefore make three equal prompts, followed by the message that the ports are blocked.
    for (const auto answer : {PromptButton::Yes, PromptButton::Yes, PromptButton::No})
        m_prompter.Answer(Launcher::kWebPortQuestion, answer);
    InstallPrograms();
    EXPECT_EQ(Run(), LaunchResult::PortsBlocked);
    ::close(fd);

    // The owner is this very test program, so the expected question is built from its own process
    // id and path.
    const auto self = fs::read_symlink("/proc/self/exe");
    const std::string question =
        Question(Settings().WebPort, std::to_string(::getpid()) + ": " + self.string(),
                 "\n. Do you wish to abort process " + self.filename().string() + "?");
    EXPECT_EQ(Recorded(m_prompter), (Prompts{{Launcher::kWebPortQuestion, question},
                                             {Launcher::kWebPortQuestion, question},
                                             {Launcher::kWebPortQuestion, question},
                                             {Launcher::kPortsBlockedMessage, kBlockedText}}));
    EXPECT_FALSE(fs::exists(Release() / "started.txt"));
}

// Another user's socket, or under Wine a program outside Windows: the system gives the port an
// owner but no process to name. The question says so, and a Yes that cannot end it is a No.
TEST_F(LauncherTest, AnOwnerTheSystemDoesNotNameIsAskedAboutOnceByItsId)
{
    test::FakeProcesses system;
    // Neither port leads to a usable name: owner 0 is listed without a path, and 4242 is not
    // listed at all. Process 7 owns none of the ports and has to be left alone.
    system.List = {{0, "", "[System Process]"}, {7, "", "zorvaneserver.exe"}};
    system.Ports = {{8010, 0}, {9000, 4242}};
    Settings().WebPort = "8010";
    Settings().DebugPort = "9000";
    Settings().UseLocalMySql = false;
    m_prompter.Answer(Launcher::kWebPortQuestion, PromptButton::Yes);
    m_prompter.Answer(Launcher::kDebugPortQuestion, PromptButton::Yes);
    InstallPrograms();
    const ProcessControl processes(m_folder.Path(), system);
    Launcher launcher(m_session, processes, m_prompter, m_view);

    // The debugger port is asked about although the web port already blocks the launch, and one
    // message covers both.
    EXPECT_EQ(launcher.BBRunClick(), LaunchResult::PortsBlocked);
    EXPECT_EQ(Recorded(m_prompter),
              (Prompts{{Launcher::kWebPortQuestion,
                        Question("8010", "0: (name unknown)", "\n. Do you wish to abort process with ID 0?")},
                       {Launcher::kDebugPortQuestion,
                        Question("9000", "4242: (name unknown)",
                                 "\n. Do you wish to abort this process with ID 4242?")},
                       {Launcher::kPortsBlockedMessage, kBlockedText}}));
    EXPECT_EQ(system.Ended, (std::set<int>{4242})); // owner 0 is nobody to end
    EXPECT_FALSE(fs::exists(Release() / "started.txt"));
}

TEST_F(LauncherTest, ParkedPhpFolderAndNewerExtensionLibraryArePutInPlace)
{
    m_folder.Write("xampp/php-8.2.4/php.ini", "parked");
    // The newer library replaces the old folder as a whole. Were the two merged, old.php would
    // still be there afterwards.
    m_folder.Write("xampp/htdocs/_libs/_extlib/old.php", "old");
    m_folder.Write("xampp/htdocs/_libs/_extlib4/new.php", "new");
    m_folder.Write("outside/keep.php", "keep");
    // The link lies in the folder that gets deleted and points outside it. Deleting has to remove
    // the link itself and not follow it, which keep.php proves at the end.
    fs::create_directory_symlink(m_folder.Path() / "outside", Xampp("htdocs/_libs/_extlib/linked"));
    test::InstallStandIn(Xampp("xamppconfig")); // not run: a parked PHP folder is recorded
    Settings().ParkedPhpFolder = "php-8.2.4";

    Run();
    EXPECT_EQ(test::ReadFile(Xampp("php/php.ini")), "parked");
    EXPECT_FALSE(fs::exists(Xampp("php-8.2.4")));
    EXPECT_EQ(test::ReadFile(Xampp("htdocs/_libs/_extlib/new.php")), "new");
    EXPECT_FALSE(fs::exists(Xampp("htdocs/_libs/_extlib/old.php")));
    EXPECT_FALSE(fs::exists(Xampp("htdocs/_libs/_extlib4")));
    EXPECT_EQ(test::ReadFile(m_folder.Path() / "outside/keep.php"), "keep");
    // No "hide" or "show" because the tool did not run, and no "end" because there is no IDE to
    // start.
    EXPECT_TRUE(m_view.Events.empty());
    // The tool would leave its note in the installation folder, not in "release", so this shows
    // that it was not started.
    EXPECT_FALSE(fs::exists(m_folder.Path() / "started.txt"));
}

TEST_F(LauncherTest, WithoutParkedPhpFolderTheConfigurationToolRunsFirst)
{
    test::InstallStandIn(Xampp("xamppconfig"));
    Settings().UseLocalMySql = false;
    // Set in memory only. Reading the settings again loses this value, and that is how the test
    // notices the rereading.
    Settings().MySqlPort = "1";

    // Only the tool is installed, so the launch gets past it and then finds no IDE.
    EXPECT_EQ(Run(), LaunchResult::IdeMissing);
    const auto starts = test::ReadStarts(m_folder.Path()); // the tool has ended: no waiting
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].Program, "xamppconfig");
    // The tool is given the IDE's full path even though no such file exists here. The path
    // contains a blank and still has to arrive as one argument.
    EXPECT_EQ(starts[0].Arguments, (std::vector<std::string>{"/f", (Release() / "zorvaneide").string()}));
    EXPECT_EQ(m_view.Events, (std::vector<std::string>{"hide", "show"}));
    // The settings were read again: the MySQL port comes back from its own key, absent here.
    EXPECT_EQ(Settings().MySqlPort, "3307");
}

TEST_F(LauncherTest, ConfigurationToolMissingOrBroken)
{
    Launcher launcher(m_session, m_processes, m_prompter, m_view);
    // Called directly, a missing tool is reported to the user. The window is hidden and shown
    // again all the same.
    launcher.BBConfigClick();
    EXPECT_EQ(Recorded(m_prompter),
              (Prompts{{Launcher::kToolMissingMessage, "Function not found (not yet installed)"}}));
    EXPECT_EQ(m_view.Events, (std::vector<std::string>{"hide", "show"}));

    // A tool that cannot start raises, and the window still comes back first.
    m_folder.Write("xampp/xamppconfig", "not a program");
    // Cleared so that the comparison below sees the second call's events alone.
    m_view.Events.clear();
    EXPECT_THROW(launcher.BBConfigClick(), SystemError);
    EXPECT_EQ(m_view.Events, (std::vector<std::string>{"hide", "show"}));
}

} // namespace
} // namespace zorvane
