// The install sequence end to end: the installer's workflow against the real service counterpart,
// in a temporary installation folder.
#include "CatalogueStore.h"
#include "HttpsService.h"
#include "PackagePublisher.h"
#include "ServiceDatabase.h"
#include "ServiceProgram.h"

#include "client/TDM.h"
#include "common/Errors.h"
#include "install/DefaultConnectionFile.h"
#include "install/InstallSequence.h"
#include "install/MySqlDataMove.h"
#include "modules/ModuleCatalogue.h"
#include "modules/ModuleInstaller.h"
#include "package/Downloader.h"
#include "package/HttpPartFetcher.h"
#include "package/VersionMarkerFile.h"
#include "session/InstallationLayout.h"
#include "startup/StartupCheck.h"
#include "support/ChildProcess.h"
#include "support/FakeProcesses.h"
#include "support/HelperPrograms.h"
#include "support/RecordingModuleView.h"
#include "support/RecordingReleaseView.h"
#include "support/ScriptedPrompter.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <new>
#include <optional>

namespace zorvane::service {
namespace {

namespace fs = std::filesystem;
using Outcome = InstallSequence::Outcome;

// Fails the first fetches of addresses that contain a text, then passes everything through.
class FlakyFetcher : public PartFetcher
{
public:
    // The wrapper keeps only a reference, so the real fetcher must outlive it. The fixture owns
    // both and replaces them together in Open.
    explicit FlakyFetcher(PartFetcher& real) : m_real(real) {}
    // A later call replaces both the text and the count, so only one such rule is in force at a
    // time. A count of 0 turns it off, which the "success" case of the database folder test relies
    // on.
    void FailNext(std::string addressPart, int times)
    {
        m_part = std::move(addressPart);
        m_times = times;
    }
    // Every fetch of such an address throws this error.
    template <typename Error> void ThrowOn(std::string addressPart, Error error)
    {
        // A copy of the error is kept inside the lambda, so the caller's object may go away.
        // Because the lambda knows the concrete type, a catch for IoError or std::bad_alloc
        // matches as if the real fetcher had thrown it.
        m_throwOn = std::move(addressPart);
        m_throw = [error] { throw error; };
    }
    Result Fetch(const std::string& address, const fs::path& destination, const OnBytes& onBytes) override
    {
        // The throwing rule is checked before the countdown and is not used up: once set, it hits
        // every matching address for as long as this object lives.
        if (m_throw && address.find(m_throwOn) != std::string::npos)
            m_throw();
        if (m_times > 0 && address.find(m_part) != std::string::npos) {
            // With FailNext("_libs", 1) the first matching fetch takes the count from 1 to 0 and
            // gets a 404; the next one goes to the real fetcher. The real fetcher is not called
            // for a failed fetch, so nothing is written to the destination and onBytes is not
            // called.
            --m_times;
            return {true, 404, {}};
        }
        return m_real.Fetch(address, destination, onBytes);
    }

private:
    PartFetcher& m_real;
    std::string m_part;
    std::string m_throwOn;
    // Empty until ThrowOn is called; Fetch uses that emptiness as the sign that no throwing rule
    // is set.
    std::function<void()> m_throw;
    int m_times = 0;
};

// Creates the folders above the file and replaces an existing file. The stream is a temporary that
// closes at the end of its statement, so the content can be read back as soon as this returns.
// Binary mode keeps "\r\n" exactly as the tests spell it.
void Write(const fs::path& file, const std::string& content)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
}

// GoogleTest builds a new fixture for each test, so every test gets its own published releases,
// running service and installation folder. The constructor prepares the server side only. The
// client side does not exist until a test calls Open, which lets a test put files into the
// installation folder first.
class InstallSequenceTest : public ::testing::Test
{
protected:
    InstallSequenceTest()
    {
        const fs::path trees = m_data.Path() / "trees";
        Write(trees / "bin" / "zorvaneide", "ide");
        Write(trees / "comp" / "components.txt", "comp");
        Write(trees / "lib" / "_libs" / "zorvane.php", "<?php");
        Write(trees / "xampp" / "xampp" / "php" / "php.ini", "ini");
        // This record travels inside the server stack's package. The "php8" it names comes back in
        // the tests as the name of the parked PHP folder and as "phpver=php8" in the settings.
        Write(trees / "xampp" / "xampp" / "php" / "zorvane.ver", "folder=php8\r\n");
        Write(trees / "xampp" / "xampp" / "htdocs" / "index.php", "<?php");
        // A second server stack whose package carries a MySQL data folder of its own. Tests
        // install it over a user's data and use "db1" to tell whose folder ended up in place.
        Write(trees / "xampp-db" / "xampp" / "mysql" / "data" / "db1" / "t.frm", "package's own data");
        {
            // The inner block ends the life of the database, the catalogue and the publisher
            // before the service starts on the same data folder.
            ServiceDatabase database(ServiceDatabase::FileIn(m_data.Path()));
            CatalogueStore catalogue(database);
            PackagePublisher publisher(m_data.Path(), catalogue, 256);
            using Source = PackagePublisher::ComponentSource;
            PackagePublisher::ReleaseRequest release{"9.4", "2026-12-01", "Release-3",
                                                     "std", {},           std::nullopt};
            // The order is fixed: BIN, COMP, LIB, server stack. The four flags given to Choose
            // follow the same order, so {false, false, true, false} means LIB alone. Each
            // component has its own version, which lets a test see when two of them are mixed up.
            release.Components = {Source{trees / "bin", "9.41"}, Source{trees / "comp", "9.40"},
                                  Source{trees / "lib", "9.42"}, Source{trees / "xampp", "8.2"}};
            publisher.PublishRelease(release);
            PackagePublisher::ReleaseRequest beta{"9.5b", "2026-12-02", "Beta-3", "beta", {}, std::nullopt};
            // Only BIN is filled in; the other three entries stay empty, so a test of this release
            // should check no more than the first component.
            beta.Components[0] = Source{trees / "bin", "9.50"};
            publisher.PublishRelease(beta);
            PackagePublisher::ReleaseRequest withData{"9.6", "2026-12-03", "Release-3",
                                                      "db",  {},           std::nullopt};
            // Index 3 is the server stack, so 9.6 offers nothing but the package with its own data
            // folder.
            withData.Components[3] = Source{trees / "xampp-db", "8.3"};
            publisher.PublishRelease(withData);
            Write(trees / "module" / "snippets" / "loops.snip", "foreach");
            // The target holds a placeholder and a backslash. After an installation the tests find
            // the file at release/modules/snippets/loops.snip, with the instance folder and the
            // module's name filled in.
            publisher.PublishModule({"snippets", "1.0", "release-3", "2026-12-01", "[%instance%]\\modules",
                                     "Folder", trees / "module"});
            // The same address and password digest are put into the session's settings by Open;
            // the two places must be changed together.
            AccountStore(database).Add("ann@example.test", AccountStore::PasswordDigest("secret"));
        }
        // Started last, when all releases, the module and the account are already stored.
        m_service.Start();
    }

    // Builds the client side in order of dependence: session, data module, real fetcher, flaky
    // wrapper, downloader. Files that should be there when the program starts must be written
    // before this call, while settings, injected failures and downloader hooks come after it,
    // because they live in objects made here. Tests with a table of cases call it once per case,
    // which also drops the failures injected for the case before.
    void Open(std::vector<std::string> arguments = {}, std::string primary = "", std::string trustedKeys = "")
    {
        ProgramContext context;
        context.TrustedKeys = std::move(trustedKeys);
        context.ProgramFolder = m_install.Path();
        context.Arguments = std::move(arguments);
        // An empty address means the running service. Tests that want no response pass an unused
        // port instead; the mirror still points at the real service, so they also answer No to the
        // mirror question.
        context.PrimaryBase = primary.empty() ? m_service.BaseAddress() : primary;
        context.MirrorBase = m_service.MirrorAddress();
        m_session = std::make_unique<InstallerSession>(context, &m_sink);
        m_session->FormCreate();
        // Set after FormCreate, so nothing FormCreate does to the settings can replace the test
        // account.
        m_session->Settings().AccountEmail = "ann@example.test";
        m_session->Settings().AccountPassword = AccountStore::PasswordDigest("secret");
        // The client is given the service's own certificate authority, because the service's
        // certificate is made for the test and no system store knows it.
        m_dm = std::make_unique<TDM>(ServiceHosts::Of(*m_session), m_session->Log(), m_prompter,
                                     HttpOptions{m_service.Tls().Ca.string()});
        m_fetcher = std::make_unique<HttpPartFetcher>(m_dm->NewHttpClient());
        m_flaky = std::make_unique<FlakyFetcher>(*m_fetcher);
        // The downloader gets the flaky wrapper, not the real fetcher. This is the only way
        // injected failures reach an installation.
        m_downloader = std::make_unique<Downloader>(m_view, m_session->Log(), m_session->Settings(),
                                                    m_prompter, *m_flaky, Downloader::LogStyle::Release);
        // The pause between attempts does nothing here, so tests that use up all attempts still
        // run quickly.
        m_downloader->SetWait([](std::chrono::milliseconds) {});
    }

    // The module updates that follow a completed installation, as the module window runs them.
    void RunModules()
    {
        // Counted before any work, so the count tells that the sequence reached this step even if
        // the module update then throws.
        ++m_moduleRuns;
        test::RecordingModuleView view;
        ModuleCatalogue catalogue(*m_session, *m_dm, m_prompter, view, view);
        // The list has to be loaded first; InstallMarked below works on what this catalogue holds.
        catalogue.LoadModuleList();
        // Uses the real fetcher directly, so failures injected for the release do not touch the
        // module downloads.
        Downloader downloader(view, m_session->Log(), m_session->Settings(), m_prompter, *m_fetcher,
                              Downloader::LogStyle::Module);
        ModuleInstaller installer(*m_session, m_dm->Hosts(), m_prompter, downloader, view,
                                  [this] { return m_processes.ListIdeProcesses(); });
        installer.SetWait([](std::chrono::milliseconds) {});
        installer.InstallMarked(catalogue);
        // The view is local to this call. Its lines are copied out so that a failed expectation
        // about a module's file can print what the installer said.
        m_moduleLines = view.Lines;
    }

    InstallSequence::Result Run(InstallSequence::Choice choice)
    {
        // A new sequence is built for each run, while the session, the data module and the
        // downloader carry over. The last argument is the step after a completed installation;
        // m_moduleRuns shows whether the sequence got there.
        InstallSequence sequence(*m_session, *m_dm, m_prompter, m_processes, *m_downloader, m_view,
                                 [this] { RunModules(); });
        return sequence.BitBtn1Click(choice);
    }

    // Keeps only the outcome. A test that needs the stop reason or the failure text calls Run
    // instead.
    Outcome Install(InstallSequence::Choice choice) { return Run(std::move(choice)).Kind; }

    // The date is the same for every release, although 9.5b, 9.6 and 9.7 are published with later
    // ones. A check of "verdate" therefore makes sense only with 9.4, which really has this date.
    static InstallSequence::Choice Choose(std::string id, std::string dispatch,
                                          std::array<bool, 4> components, std::string type = "release")
    {
        return {std::move(id), "2026-12-01", std::move(dispatch), std::move(type), components};
    }

    // Reads the file from disk on each call, so it shows what was written and not what the session
    // holds in memory. The instance is the folder name, "release" or "beta".
    std::string Settings(const char* instance = "release") const
    {
        return test::ReadFile(m_install.Path() / instance / "zorvane.ini");
    }
    int Count(const std::string& line) const { return m_view.CountLines(line); }

    // Member order matters from here on: members are built from top to bottom and destroyed in
    // reverse. The data folder must exist before the service that is given its path, and the
    // installation folder and the fake process list before m_processes. The downloader goes before
    // the fetchers it refers to, and the service stops before its folder is removed.
    test::TempFolder m_data{"zorvane-service-data"};
    HttpsService m_service{{m_data.Path(), "127.0.0.1", 0, {}, nullptr}};
    // The name contains a space, so each test also runs with a space in every installation path.
    test::TempFolder m_install{"zorvane install"};
    BufferLogSink m_sink;
    test::ScriptedPrompter m_prompter;
    test::RecordingReleaseView m_view;
    test::FakeProcesses m_running;
    ProcessControl m_processes{m_install.Path(), m_running};
    // This and the four pointers below it are null until Open; the helpers that run an
    // installation use them without a check.
    std::unique_ptr<InstallerSession> m_session;
    std::unique_ptr<TDM> m_dm;
    std::unique_ptr<HttpPartFetcher> m_fetcher;
    std::unique_ptr<FlakyFetcher> m_flaky;
    std::unique_ptr<Downloader> m_downloader;
    int m_moduleRuns = 0;
    std::vector<std::string> m_moduleLines;
};

TEST_F(InstallSequenceTest, FullInstallationOfARelease)
{
    Open();
    // The server stack is among the checked components, which is what brings up the backup
    // question.
    m_prompter.Answer(InstallSequence::kBackupQuestionId, PromptButton::Ignore);
    ASSERT_EQ(Install(Choose("9.4", "std", {true, true, true, true})), Outcome::Completed);

    const fs::path I = m_install.Path();
    EXPECT_EQ(test::ReadFile(I / "release" / "zorvaneide"), "ide");
    EXPECT_EQ(test::ReadFile(I / "release" / "zorvcomp" / "components.txt"), "comp");
    EXPECT_EQ(test::ReadFile(I / "release" / "_libs" / "zorvane.php"), "<?php");
    // The module window parks the PHP folder under its versioned name until the launch.
    EXPECT_EQ(test::ReadFile(I / "xampp" / "php8" / "php.ini"), "ini");
    // Each component has its own marker in its own folder. The four different versions prove that
    // each marker was written from its own component and not from the release number 9.4.
    EXPECT_EQ(VersionMarkerFile::Read(I / "release" / "zorvane.ver"), "9.41");
    EXPECT_EQ(VersionMarkerFile::Read(I / "release" / "zorvcomp" / "zorvane.ver"), "9.40");
    EXPECT_EQ(VersionMarkerFile::Read(I / "release" / "_libs" / "zorvane.ver"), "9.42");
    EXPECT_EQ(VersionMarkerFile::Read(I / "xampp" / "zorvane.ver"), "8.2");
    EXPECT_EQ(m_view.Available, (std::array<std::string, 4>{"9.41", "9.40", "9.42", "8.2"}));
    EXPECT_EQ(m_view.Light(ComponentId::Lib), LightColour::Blue);

    EXPECT_EQ(test::ReadFile(I / "install.ver"), "install complete, reboot advised\r\n");
    const std::string connection = test::ReadFile(I / "release" / "ifo" / "defaultconn.ifo");
    // Compares the whole file, so anything before or after the single line would fail the test.
    EXPECT_EQ(connection, DefaultConnectionFile::Line(DefaultConnectionFile::RootPassword()) + "\r\n");
    EXPECT_EQ(std::count(connection.begin(), connection.end(), ','),
              24); // 23 separators and one quoted comma
    EXPECT_TRUE(fs::is_directory(I / "xampp" / "tmp"));

    const std::string settings = Settings();
    // The empty last part of the "rootdir" path adds a trailing separator, so that setting must
    // end in one, while "projects" must not. "phpexe" names the folder "php" even though the
    // folder is parked as "php8" at this point; "phpver" is what records the parked name.
    for (const std::string& line :
         std::vector<std::string>{"version=9.4\r\n", "verdate=2026-12-01\r\n", "userdispatch=std\r\n",
                                  "phpexe=" + (I / "xampp" / "php" / "php").string() + "\r\n",
                                  "rootdir=" + (I / "xampp" / "htdocs" / "").string() + "\r\n",
                                  "projects=" + (I / "projects").string() + "\r\n", "phpver=php8\r\n"})
        EXPECT_NE(settings.find(line), std::string::npos) << line << settings;
    EXPECT_EQ(m_moduleRuns, 1);
    EXPECT_EQ(test::ReadFile(I / "release" / "modules" / "snippets" / "loops.snip"), "foreach")
        << ::testing::PrintToString(m_moduleLines);
    EXPECT_EQ(m_prompter.Texts().back(), "Installation of Zorvane IDE completed.");
    // The downloaded archive must not stay behind in the installation folder.
    EXPECT_FALSE(fs::exists(I / "xampp.zip"));
}

// A refusal, a stop or a failure before anything of the new release stays in place leaves the
// completion marker and the settings as they were; the marker goes only once a file is placed.
TEST_F(InstallSequenceTest, TheMarkerAndTheSettingsStayUntilSomethingIsPlaced)
{
    Open();
    Write(m_install.Path() / "install.ver", "install complete, reboot advised\r\n");
    Write(m_install.Path() / "release" / "zorvaneide", "old ide");
    // Written to disk with an older version, so that there is a real settings file to compare
    // with. The comparison is of the whole text, so any changed line counts, not just the version.
    m_session->Settings().InstalledVersion = "9.3";
    m_session->WriteSettings();
    const std::string before = Settings();
    const auto unchanged = [&](const char* what) {
        EXPECT_TRUE(fs::exists(m_install.Path() / "install.ver")) << what;
        EXPECT_EQ(Settings(), before) << what;
        EXPECT_EQ(test::ReadFile(m_install.Path() / "release" / "zorvaneide"), "old ide") << what;
    };

    // No release in the reply: every component fails on its empty file id.
    auto missing = Choose("9.9", "std", {true, false, false, false});
    EXPECT_EQ(Install(missing), Outcome::Failed);
    unchanged("nothing offered");

    // The IDE's file is held by another program: the question comes, and a stop there takes the
    // component back.
    m_downloader->SetRename([&](const fs::path& from, const fs::path& to) {
        // Only a rename that takes the installed file away from its place fails; all others go to
        // the file system. The old program must therefore still be in place when the question
        // comes.
        if (from == m_install.Path() / "release" / "zorvaneide")
            return std::error_code(EBUSY, std::generic_category());
        std::error_code ec;
        fs::rename(from, to, ec);
        return ec;
    });
    // The exception is thrown out of the prompter while the question is open. It leaves the
    // sequence as an exception and not as a Result, so the call is expected to throw.
    m_prompter.SetOnQuestion([] { throw StopRequestedError(); });
    EXPECT_ANY_THROW(Run(Choose("9.4", "std", {true, false, false, false})));
    unchanged("stopped while a file was in use");

    // Released, the same install goes through and records the release.
    m_prompter.SetOnQuestion({});
    // An empty function takes the test's rename out again. The session is the same one as in the
    // two attempts before, so this also shows that neither of them left anything behind that
    // blocks a later installation.
    m_downloader->SetRename({});
    ASSERT_EQ(Install(Choose("9.4", "std", {true, false, false, false})), Outcome::Completed);
    EXPECT_EQ(test::ReadFile(m_install.Path() / "release" / "zorvaneide"), "ide");
    EXPECT_NE(Settings().find("version=9.4\r\n"), std::string::npos);
}

// With no component checked there is nothing to fetch, yet the closing steps still run: the
// completion marker is written and the modules are updated.
TEST_F(InstallSequenceTest, NothingCheckedStillCompletes)
{
    Open();
    ASSERT_EQ(Install(Choose("9.4", "std", {false, false, false, false})), Outcome::Completed);
    EXPECT_TRUE(fs::exists(m_install.Path() / "install.ver"));
    EXPECT_FALSE(fs::exists(m_install.Path() / "release" / "zorvaneide"));
    EXPECT_EQ(m_moduleRuns, 1);
}

TEST_F(InstallSequenceTest, OneFailedAttemptIsRetried)
{
    Open();
    m_flaky->FailNext("_libs", 1);
    ASSERT_EQ(Install(Choose("9.4", "std", {false, false, true, false})), Outcome::Completed);
    // The attempt that is retried says so; "failed" is never followed by the component's install.
    EXPECT_EQ(Count("Download LIB: retrying (attempt 2 of 3)"), 1);
    EXPECT_EQ(Count("Download LIB failed"), 0);
    const auto& lights = m_view.Lights[ComponentId::Lib];
    // Guards the range below: begin() + 4 would run past the end of a shorter list. Only the first
    // four lights are compared: White and Red for the attempt that fails, White and Blue for the
    // one that works.
    ASSERT_GE(lights.size(), 4u);
    EXPECT_EQ(std::vector<LightColour>(lights.begin(), lights.begin() + 4),
              (std::vector<LightColour>{LightColour::White, LightColour::Red, LightColour::White,
                                        LightColour::Blue}));
}

TEST_F(InstallSequenceTest, BetaReleaseInBetaMode)
{
    // The argument moves the whole instance from the folder "release" to "beta", including the
    // settings file and the connection file.
    Open({"/beta"});
    ASSERT_EQ(Install(Choose("9.5b", "beta", {true, false, false, false}, "beta")), Outcome::Completed);
    EXPECT_EQ(test::ReadFile(m_install.Path() / "beta" / "zorvaneide"), "ide");
    EXPECT_TRUE(fs::exists(m_install.Path() / "beta" / "ifo" / "defaultconn.ifo"));
    EXPECT_NE(std::find(m_sink.Lines().begin(), m_sink.Lines().end(),
                        "md 6 => " + (m_install.Path() / "beta" / "ifo" / "").string()),
              m_sink.Lines().end());
    EXPECT_NE(Settings("beta").find("version=9.5b\r\n"), std::string::npos);
}

TEST_F(InstallSequenceTest, AnExistingConnectionFileIsKept)
{
    // Placed before the program starts. Without any component checked, only the sequence's closing
    // steps could overwrite it, and they write this file only where there is none.
    m_install.Write("release/ifo/defaultconn.ifo", "mine\r\n");
    Open();
    ASSERT_EQ(Install(Choose("9.4", "std", {false, false, false, false})), Outcome::Completed);
    EXPECT_EQ(test::ReadFile(m_install.Path() / "release" / "ifo" / "defaultconn.ifo"), "mine\r\n");
}

TEST_F(InstallSequenceTest, EmptyReplyFailsEveryCheckedComponentThreeTimes)
{
    Open({}, "https://127.0.0.1:" + test::UnusedPort() + "/");
    // No keeps the client from turning to the mirror, which is running and would answer.
    m_prompter.Answer(TDM::kMirrorQuestionId, PromptButton::No);
    ASSERT_EQ(Install(Choose("9.4", "std", {true, true, false, false})), Outcome::Failed);
    // Each component gets three attempts: a "retrying" line comes before the second and the third,
    // and "failed" comes once, after the last. The error message is also given once for the whole
    // run, although two components failed.
    EXPECT_EQ(Count("Download BIN failed"), 1);
    EXPECT_EQ(Count("Download COMP failed"), 1);
    EXPECT_EQ(Count("Download COMP: retrying (attempt 3 of 3)"), 1);
    EXPECT_EQ(m_prompter.Count(Downloader::kDownloadErrorId), 1);
    EXPECT_FALSE(fs::exists(m_install.Path() / "install.ver"));
    EXPECT_EQ(m_moduleRuns, 0);
    // Nothing of the release was placed: the settings do not name it.
    EXPECT_EQ(Settings().find("version=9.4\r\n"), std::string::npos);
}

TEST_F(InstallSequenceTest, WithTrustedKeysNoResponseIsNamedNotRefusedAsUnsigned)
{
    // A non-empty key setting makes the difference from the test above: the unanswered request now
    // ends the sequence at once, where without keys it went on and let every component fail.
    Open({}, "https://127.0.0.1:" + test::UnusedPort() + "/", std::string(64, 'a'));
    m_prompter.Answer(TDM::kMirrorQuestionId, PromptButton::No);
    const auto result = Run(Choose("9.4", "std", {true, false, false, true}));
    EXPECT_EQ(result.Kind, Outcome::Unanswered);
    EXPECT_FALSE(result.Failure.empty());
    EXPECT_EQ(m_prompter.Count(InstallSequence::kUnansweredId), 1);
    EXPECT_EQ(m_prompter.Count(InstallSequence::kUntrustedId), 0);
    EXPECT_TRUE(m_prompter.Texts().back().starts_with("Cannot reach the application server: "))
        << m_prompter.Texts().back();
    // Nothing asked, fetched or recorded.
    EXPECT_EQ(m_prompter.Count(InstallSequence::kBackupQuestionId), 0);
    EXPECT_EQ(Count("Download BIN failed"), 0);
    EXPECT_EQ(Settings().find("version=9.4"), std::string::npos);
}

TEST_F(InstallSequenceTest, TheDatabaseFolderComesBackUnchanged)
{
    struct Case
    {
        const char* What;
        const char* Release;
        const char* Dispatch;
        int Failures; // fetches of the server stack that fail
        Outcome Expected;
    } cases[] = {
        {"success", "9.4", "std", 0, Outcome::Completed},
        {"three failed attempts", "9.4", "std", 3, Outcome::Failed},
        {"package brings its own data folder", "9.6", "db", 0, Outcome::Completed},
    };
    // The cases share one installation folder, so the later ones run on top of what the earlier
    // ones left. The user's files are written again each time.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        m_install.Write("xampp/mysql/data/mydb/users.ibd", "precious rows");
        m_install.Write("xampp/mysql/data/ibdata1", "more");
        Open();
        // Three failures use up all three attempts, so the second case ends as Failed; with fewer
        // the download would still succeed.
        m_flaky->FailNext("_xampp", c.Failures);
        m_prompter.Answer(InstallSequence::kBackupQuestionId, PromptButton::Yes);
        EXPECT_EQ(Install(Choose(c.Release, c.Dispatch, {false, false, false, true})), c.Expected);
        const fs::path data = m_install.Path() / "xampp" / "mysql" / "data";
        EXPECT_EQ(test::ReadFile(data / "mydb" / "users.ibd"), "precious rows");
        EXPECT_EQ(test::ReadFile(data / "ibdata1"), "more");
        EXPECT_FALSE(fs::exists(data / "db1"));
        // Counts the direct entries of the folder: "mydb" and "ibdata1". Any other folder or file
        // left over from a package would make it more than 2.
        EXPECT_EQ(std::distance(fs::directory_iterator(data), fs::directory_iterator()), 2);
        EXPECT_FALSE(fs::exists(m_install.Path() / "xampp" / "mysql" / "datasaved"));
    }
}

TEST_F(InstallSequenceTest, OnlyThisInstallationsIdeStopsEverything)
{
    // The last path begins with the very same characters as this installation's folder. A plain
    // comparison of the beginning, without regard to the separator, would take that copy for this
    // installation.
    const struct
    {
        std::string ExePath;
        bool Stops;
    } cases[] = {
        {(m_install.Path() / "release" / "zorvaneide").string(), true},
        // The system does not tell the path: the name decides.
        {"", true},
        {(m_install.Path().parent_path() / "another install" / "release" / "zorvaneide").string(), false},
        {m_install.Path().string() + "-copy/release/zorvaneide", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ExePath);
        m_running.List = {{4242, c.ExePath, "zorvaneide"}};
        // Only these cases get as far as the backup question. Answering No ends them there, and
        // the stop reason BackupDeclined proves that the running program did not hold them up,
        // without a full installation.
        if (!c.Stops)
            m_prompter.Answer(InstallSequence::kBackupQuestionId, PromptButton::No);
        Open();
        const auto result = Run(Choose("9.4", "std", {true, true, true, true}));
        if (!c.Stops) {
            EXPECT_EQ(result.Kind, Outcome::Stopped);
            EXPECT_EQ(result.Stop, InstallSequence::StopReason::BackupDeclined);
            continue;
        }
        EXPECT_EQ(result.Kind, Outcome::IdeRunning);
        EXPECT_EQ(m_prompter.Texts().back(), "Zorvane IDE is currently running. Please close Zorvane "
                                             "before installing the new version");
        EXPECT_FALSE(fs::exists(m_install.Path() / "release" / "zorvane.ini"));
        EXPECT_FALSE(fs::exists(m_install.Path() / "release" / "zorvaneide"));
    }
}

// An error between moving the user's data aside and bringing it back: the data is back, and
// only an installation that really completed writes the completion marker.
TEST_F(InstallSequenceTest, AnErrorWhileTheDataIsAsideBringsItBack)
{
    const fs::path mysql = m_install.Path() / "xampp" / "mysql";
    const struct
    {
        const char* What;
        // Called after Open, because m_flaky is created there; the lambdas read the pointer only
        // when they run. The last one makes a folder with the log file's name, so the file cannot
        // be opened for writing.
        std::function<void()> Inject;
        std::optional<Outcome> Expected; // nullopt: the error leaves the sequence
    } cases[] = {
        {"disk full while fetching",
         [this] { m_flaky->ThrowOn("_xampp", IoError("No space left on device")); }, Outcome::Failed},
        {"an unexpected error", [this] { m_flaky->ThrowOn("_xampp", std::bad_alloc()); }, std::nullopt},
        // The log file is a record, not a step: the installation goes on without it.
        {"log file not writable", [this] { fs::create_directories(m_install.Path() / "zorvlog.txt"); },
         Outcome::Completed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        // Each case starts from an empty folder. Otherwise a completion marker or the folder
        // "zorvlog.txt" from one case would change the result of the next.
        fs::remove_all(m_install.Path());
        fs::create_directories(m_install.Path());
        m_install.Write("xampp/mysql/data/mydb/users.ibd", "precious rows");
        Open();
        c.Inject();
        m_prompter.Answer(InstallSequence::kBackupQuestionId, PromptButton::Yes);

        if (c.Expected) {
            EXPECT_EQ(Install(Choose("9.6", "db", {false, false, false, true})), *c.Expected);
        } else {
            // The error must come out with its own type. The checks below then show that the data
            // was put back while the exception was on its way out.
            EXPECT_THROW(Install(Choose("9.6", "db", {false, false, false, true})), std::bad_alloc);
        }

        EXPECT_EQ(test::ReadFile(mysql / "data" / "mydb" / "users.ibd"), "precious rows");
        EXPECT_FALSE(fs::exists(mysql / "data" / "db1"));
        EXPECT_FALSE(fs::exists(mysql / "datasaved"));
        // The journal must go together with "datasaved": a journal left behind would tell the next
        // run that a move was interrupted.
        EXPECT_FALSE(fs::exists(mysql / InstallationLayout::kMySqlJournal));
        // An empty optional is not equal to any outcome, so the case that throws also expects no
        // marker.
        EXPECT_EQ(fs::exists(m_install.Path() / "install.ver"), c.Expected == Outcome::Completed);
    }
}

// What a kill leaves while the data is aside: the journal, the user's data in "datasaved" and
// the package's copy in "data". The next installation and the start-up check both restore it.
TEST_F(InstallSequenceTest, AMoveInterruptedByAKillIsRestoredByTheNextRun)
{
    const fs::path mysql = m_install.Path() / "xampp" / "mysql";
    for (const char* next : {"install", "start-up check"}) {
        SCOPED_TRACE(next);
        fs::remove_all(m_install.Path());
        m_install.Write("xampp/mysql/datasaved/mydb/users.ibd", "precious rows");
        m_install.Write("xampp/mysql/data/db1/t.frm", "package's own data");
        // The journal is what makes this "datasaved" the installer's own. Its line gives the
        // folder's real name first and then the name it was moved to.
        m_install.Write(std::string("xampp/mysql/") + InstallationLayout::kMySqlJournal,
                        "data=datasaved\r\n");
        Open();
        if (std::string(next) == "install") {
            m_prompter.Answer(InstallSequence::kBackupQuestionId, PromptButton::Yes);
            EXPECT_EQ(Install(Choose("9.6", "db", {false, false, false, true})), Outcome::Completed);
        } else {
            // The start-up check needs a complete view, but this test looks only at the disk. The
            // actions therefore do nothing and the three functions that return a value give fixed
            // answers.
            struct : StartupView
            {
                void Repaint() override {}
                void SetLight(Light, LightColour) override {}
                LightColour GetLight(Light) const override { return LightColour::Red; }
                void SetDisableVersionCheck(bool) override {}
                bool DisableVersionCheck() const override { return false; }
                void SetAccountPanel(const std::string&) override {}
                void SetMessage(const std::string&) override {}
                void SetStatus(const std::string&) override {}
                void MarkInstall() override {}
                void MarkIncremental() override {}
                void EnableActions(bool) override {}
                void ShowLogon() override {}
                bool ShowQuestionFailure(const std::string&) override { return false; }
                void OpenReleaseWindow() override {}
                void OpenModuleWindow() override {}
                void RunLaunch() override {}
                void QueueStartupCheck() override {}
                void Terminate() override {}
            } view;
            StartupCheck(*m_session, *m_dm, m_prompter, view).Run();
        }
        EXPECT_EQ(test::ReadFile(mysql / "data" / "mydb" / "users.ibd"), "precious rows");
        EXPECT_FALSE(fs::exists(mysql / "data" / "db1"));
        // The package's copy is moved to a new name and not deleted, so nobody loses data if the
        // wrong folder was taken for the package's.
        EXPECT_EQ(test::ReadFile(mysql / "data.package" / "db1" / "t.frm"), "package's own data");
        EXPECT_FALSE(fs::exists(mysql / "datasaved"));
        EXPECT_FALSE(fs::exists(mysql / InstallationLayout::kMySqlJournal));
        EXPECT_NE(test::ReadFile(m_install.Path() / "zorvlog.txt").find("kept as"), std::string::npos);
    }
}

// A "datasaved" that the installer did not make is never touched: the data cannot be moved
// aside, and on No nothing of the server stack is installed.
TEST_F(InstallSequenceTest, ADatasavedWithoutJournalIsLeftAlone)
{
    const fs::path mysql = m_install.Path() / "xampp" / "mysql";
    m_install.Write("xampp/mysql/data/mydb/users.ibd", "precious rows");
    m_install.Write("xampp/mysql/datasaved/old/t.frm", "somebody's copy");
    Open();
    m_prompter.Answer(InstallSequence::kBackupQuestionId, PromptButton::Yes);
    // Yes to the backup leads on to this second question, because the name "datasaved" is already
    // taken and the data cannot be moved there. The stop reason below tells this refusal apart
    // from a declined backup.
    m_prompter.Answer(InstallSequence::kDataAsideQuestionId, PromptButton::No);
    const auto result = Run(Choose("9.6", "db", {false, false, false, true}));
    EXPECT_EQ(result.Kind, Outcome::Stopped);
    EXPECT_EQ(result.Stop, InstallSequence::StopReason::DataAsideDeclined);
    EXPECT_EQ(test::ReadFile(mysql / "data" / "mydb" / "users.ibd"), "precious rows");
    EXPECT_EQ(test::ReadFile(mysql / "datasaved" / "old" / "t.frm"), "somebody's copy");
    EXPECT_FALSE(fs::exists(mysql / "data" / "db1"));
    EXPECT_FALSE(fs::exists(m_install.Path() / "install.ver"));
}

// What an installer killed with the data aside leaves: "datasaved" without a journal beside a
// package's "data". Answered Yes, the attempt installs and then brings "datasaved" back; what the
// package put in "data" is kept under a new name, and the memo and the log say so.
TEST_F(InstallSequenceTest, ADatasavedWithoutJournalComesBackAfterTheAttempt)
{
    const fs::path mysql = m_install.Path() / "xampp" / "mysql";
    m_install.Write("xampp/mysql/data/db1/t.frm", "an older package's data");
    m_install.Write("xampp/mysql/datasaved/mydb/users.ibd", "precious rows");
    Open();
    m_prompter.Answer(InstallSequence::kBackupQuestionId, PromptButton::Yes);
    m_prompter.Answer(InstallSequence::kDataAsideQuestionId, PromptButton::Yes);
    EXPECT_EQ(Install(Choose("9.6", "db", {false, false, false, true})), Outcome::Completed);
    EXPECT_EQ(test::ReadFile(mysql / "data" / "mydb" / "users.ibd"), "precious rows");
    EXPECT_FALSE(fs::exists(mysql / "datasaved"));
    // Both the older data and the new package have db1/t.frm. The content shows that the file kept
    // is the one from the package just installed.
    EXPECT_EQ(test::ReadFile(mysql / "data.package" / "db1" / "t.frm"), "package's own data");
    const std::string line = "MySQL data found in " + (mysql / "datasaved").string() +
                             " (left by an earlier installation) is " + (mysql / "data").string() +
                             " again; the package's data is kept as " + (mysql / "data.package").string();
    // The memo shows the line once, without a prefix; the log holds the same text behind "msg =>
    // ".
    EXPECT_EQ(Count(line), 1);
    EXPECT_NE(std::find(m_sink.Lines().begin(), m_sink.Lines().end(), "msg => " + line),
              m_sink.Lines().end());
}

// The disk's failure ends the component at once with its own message: no retry, no network
// message, the other components still installed, and the installed files as they were.
TEST_F(InstallSequenceTest, AFullDiskIsNamedAndNotRetried)
{
    m_install.Write("release/zorvaneide", "the installed ide");
    Open();
    const fs::path release = m_install.Path() / "release";
    m_downloader->SetFreeSpace([&](const fs::path& folder) {
        // Only the release folder itself is full. BIN goes there and fails, while COMP goes to
        // "zorvcomp" below it, is asked about under another path and gets 2^40 bytes. The 1 is
        // widened before the shift, since a shift by 40 does not fit an int.
        return std::optional<std::uint64_t>(folder == release ? 0 : std::uint64_t(1) << 40);
    });
    EXPECT_EQ(Install(Choose("9.4", "std", {true, true, false, false})), Outcome::Failed);
    EXPECT_EQ(Count("Download BIN failed"), 1);
    EXPECT_EQ(Count("Download BIN: retrying (attempt 2 of 3)"), 0);
    EXPECT_EQ(Count("Download aborted due to too many retries. Please try again later."), 0);
    // Compared only as a beginning, because the rest of the message depends on sizes the test does
    // not fix.
    const std::string lacking = "Not enough space in " + release.string() + ": ";
    EXPECT_TRUE(std::any_of(m_view.Lines.begin(), m_view.Lines.end(),
                            [&](const std::string& line) { return line.starts_with(lacking); }));
    EXPECT_EQ(test::ReadFile(release / "zorvaneide"), "the installed ide");
    EXPECT_EQ(test::ReadFile(release / "zorvcomp" / "components.txt"), "comp");
    // The question for network trouble must stay away; the next check expects the message for a
    // local failure in its place, exactly once.
    EXPECT_EQ(m_prompter.Count(Downloader::kDownloadErrorId), 0);
    ASSERT_EQ(m_prompter.Count(InstallSequence::kLocalFailureId), 1);
    // Held in one variable so that begin and end below belong to the same list.
    const auto texts = m_prompter.Texts();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const std::string& text) {
        return text.find(lacking) != std::string::npos;
    }));
    EXPECT_FALSE(fs::exists(m_install.Path() / "install.ver"));
}

// The module window parked the PHP folder as "php8" after the first installation; the server
// stack is installed again and brings a new "php" with the same record. The old folder stays,
// the new one is parked beside it, and the modules are installed.
TEST_F(InstallSequenceTest, ReinstallingTheServerStackWithAParkedPhpFolder)
{
    Open();
    m_prompter.Answer(InstallSequence::kBackupQuestionId, PromptButton::Yes);
    ASSERT_EQ(Install(Choose("9.4", "std", {false, false, false, true})), Outcome::Completed);
    const fs::path xampp = m_install.Path() / "xampp";
    ASSERT_TRUE(fs::exists(xampp / "php8" / "php.ini"));
    // The added line marks the old folder. Afterwards "php8" must still have it and the newly
    // parked folder must not, which shows that neither was copied over the other.
    std::ofstream(xampp / "php8" / "php.ini", std::ios::app) << "; the user's change\n";
    // Removed so that the file checked at the end can only come from the second run of the
    // modules.
    fs::remove_all(m_install.Path() / "release" / "modules");

    m_prompter.Answer(InstallSequence::kBackupQuestionId, PromptButton::Yes);
    ASSERT_EQ(Install(Choose("9.4", "std", {false, false, false, true})), Outcome::Completed);
    EXPECT_EQ(test::ReadFile(xampp / "php8" / "php.ini"), "ini; the user's change\n");
    EXPECT_EQ(test::ReadFile(xampp / "php8-2" / "php.ini"), "ini");
    EXPECT_FALSE(fs::exists(xampp / "php"));
    // The name is checked both in memory and on disk: "php8" is taken, so the new folder is parked
    // as "php8-2", and the settings must follow it.
    EXPECT_EQ(m_session->Settings().ParkedPhpFolder, "php8-2");
    EXPECT_NE(Settings().find("phpver=php8-2\r\n"), std::string::npos);
    EXPECT_EQ(test::ReadFile(m_install.Path() / "release" / "modules" / "snippets" / "loops.snip"), "foreach")
        << ::testing::PrintToString(m_moduleLines);
}

// A release whose publish was killed half way, published again by the real program while the
// service runs, installs like any other.
TEST_F(InstallSequenceTest, AReleasePublishedAgainAfterAKillInstalls)
{
    // The program works on the same data folder that the service in this test is serving from.
    // Only BIN and LIB are published, both as 9.70, so the installation below checks just these
    // two.
    std::vector<std::string> publish{
        "publish",       "release",   "--data",     m_data.Path().string(),
        "--id",          "9.7",       "--date",     "2026-12-04",
        "--type",        "Release-3", "--dispatch", "std",
        "--part-size",   "64",        "--bin",      (m_data.Path() / "trees" / "bin").string(),
        "--bin-version", "9.70",      "--lib",      (m_data.Path() / "trees" / "lib").string(),
        "--lib-version", "9.70"};
    // Asserted, because without a real kill the second call would be publishing over a finished
    // release and the test would prove nothing.
    ASSERT_TRUE(test::RunService(publish, "moved:1").Killed);
    const auto again = test::RunService(publish);
    ASSERT_EQ(again.Status, 0) << again.Err;

    Open();
    ASSERT_EQ(Install(Choose("9.7", "std", {true, false, true, false})), Outcome::Completed);
    EXPECT_EQ(test::ReadFile(m_install.Path() / "release" / "zorvaneide"), "ide");
    EXPECT_EQ(test::ReadFile(m_install.Path() / "release" / "_libs" / "zorvane.php"), "<?php");
    // The version comes from the second publish, so the installed files belong to a release that
    // was completed and not to the interrupted one.
    EXPECT_EQ(VersionMarkerFile::Read(m_install.Path() / "release" / "zorvane.ver"), "9.70");
}

} // namespace
} // namespace zorvane::service
