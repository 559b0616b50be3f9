// The installer's own service client against the real service counterpart: both ends of the
// wire together.
#include "HttpsService.h"

#include "DemoBuilder.h"
#include "client/AccountActions.h"
#include "client/TDM.h"
#include "common/Errors.h"
#include "install/ReleaseCatalogue.h"
#include "package/Downloader.h"
#include "package/HttpPartFetcher.h"
#include "session/EventLog.h"
#include "support/RecordingReleaseView.h"
#include "support/ScriptedPrompter.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <sstream>

namespace zorvane::service {
namespace {

namespace fs = std::filesystem;

// Holds both ends of the wire in one process: a service on loopback and the client that talks to
// it. The declaration order matters, since the client's CA path comes from the service, and the
// service holds a pointer to the log stream and a callback that reads the clock.
class InstallerClientTest : public ::testing::Test
{
protected:
    InstallerClientTest()
    {
        // The service is given port 0, so its addresses are read only once it has started. Until
        // the last line of this constructor, m_tdm has only the empty hosts it was built with.
        m_service.Start();
        m_service.Accounts().Add("ann@example.test", m_digest);
        m_tdm.Hosts() = ServiceHosts(m_service.BaseAddress(), m_service.MirrorAddress());
    }

    // Needs a mail to have been sent already: directory_iterator throws when the outbox folder is
    // missing, and back() needs at least one entry. A mail without a code line gives "", which the
    // caller has to check.
    std::string LatestCode() const
    {
        std::vector<fs::path> mails;
        for (const auto& entry : fs::directory_iterator(m_data.Path() / "outbox"))
            mails.push_back(entry.path());
        // Directory order is unspecified, so the paths are sorted. Taking the last one as the
        // newest relies on mail file names that sort in the order of sending.
        std::sort(mails.begin(), mails.end());
        std::smatch match;
        const std::string text = test::ReadFile(mails.back());
        return std::regex_search(text, match, std::regex("Activation code: ([A-Z0-9]+)")) ? match[1].str()
                                                                                          : "";
    }

    test::TempFolder m_data{"zorvane-road"};
    // This clock stands still until a test adds seconds to it, so waits and quota periods pass
    // without sleeping. It has to be declared before m_service, whose callback reads it;
    // destruction in reverse order then ends the service first.
    std::atomic<int64_t> m_now = 1'800'000'000; // read by the service's workers
    std::ostringstream m_serviceLog;            // read only after Stop()
    HttpsService m_service{
        {m_data.Path(), "127.0.0.1", 0, {}, &m_serviceLog, [this] { return m_now.load(); }}};
    const std::string m_digest = AccountStore::PasswordDigest("secret");
    test::TempFolder m_installation{"zorvane-road-install"};
    BufferLogSink m_sink;
    EventLog m_log{m_installation.Path(), &m_sink};
    test::ScriptedPrompter m_prompter; // any mirror question fails the test
    // Must follow m_service, because the CA file that the client verifies against is asked from
    // the service's TLS files.
    TDM m_tdm{ServiceHosts(), m_log, m_prompter, HttpOptions{m_service.Tls().Ca.string()}};
};

TEST_F(InstallerClientTest, AccountCommandsAndActivation)
{
    EXPECT_TRUE(m_tdm.CheckConnection().Answered());
    EXPECT_EQ(m_tdm.VerifyLoader(), "1");
    EXPECT_TRUE(m_tdm.VerifyUser("ann@example.test", m_tdm.PasswordDigest("secret")).Accepted);
    // Differs from the accepted password in one capital letter, so the digest must keep case.
    EXPECT_FALSE(m_tdm.VerifyUser("ann@example.test", m_tdm.PasswordDigest("Secret")).Accepted);
    EXPECT_FALSE(m_tdm.VerifyUser("nobody@example.test", m_tdm.PasswordDigest("secret")).Accepted);

    // An unknown address gets the same accepted answer as a known one, so the reply does not
    // reveal whether an account exists. The difference shows only in the outbox, which must not
    // exist yet. This check therefore has to come before the first mail.
    EXPECT_TRUE(m_tdm.RecoverPassword("nobody@example.test").Accepted);
    EXPECT_FALSE(fs::exists(m_data.Path() / "outbox"));
    EXPECT_TRUE(m_tdm.RecoverPassword("ann@example.test").Accepted);
    const std::string code = LatestCode();
    ASSERT_FALSE(code.empty());

    const std::string fresh = m_tdm.PasswordDigest("new secret");
    // The order of these three calls carries the test. The code is first tried for another address
    // and refused, then still works for its owner, so the refusal did not use it up. The third
    // call shows that a code is good for one change only: it would have restored the old password.
    EXPECT_FALSE(m_tdm.SetPassword(code, fresh, "nobody@example.test").Accepted);
    EXPECT_TRUE(m_tdm.SetPassword(code, fresh, "ann@example.test").Accepted);
    EXPECT_FALSE(m_tdm.SetPassword(code, m_digest, "ann@example.test").Accepted);
    EXPECT_TRUE(m_tdm.VerifyUser("ann@example.test", fresh).Accepted);
    EXPECT_FALSE(m_tdm.VerifyUser("ann@example.test", m_digest).Accepted);
}

// The throttle's refusals as the installer's own account actions see them: a log-on is refused
// with the wait (the general error box), never "Invalid credentials"; an activation is not
// accepted; both are accepted again once the wait is over.
TEST_F(InstallerClientTest, ThrottledAttemptsAreRefusedWithTheWait)
{
    Settings settings;
    LogonState logon;
    int saves = 0;
    // The callback counts how often the actions ask for the settings to be saved. A refused log-on
    // must leave the count at 0.
    AccountActions actions(settings, logon, m_tdm, m_prompter, [&] { ++saves; });
    const Throttle::Limits limits;

    // The loop runs FreeFailures + 1 times: with a limit of 5, for example, six wrong guesses.
    // Each still gets an ordinary denial, and the last one starts the wait.
    for (int i = 0; i <= limits.PerAccountFromAddress.FreeFailures; ++i)
        EXPECT_FALSE(actions.Logon("ann@example.test", "guess").LoggedOn);
    const int failedLogons = logon.FailedLogons;
    try {
        // The password is right this time, so only the throttle can refuse it. The call must
        // throw; reaching the next line means the refusal was taken for a reply.
        actions.Logon("ann@example.test", "secret");
        ADD_FAILURE() << "a throttled log-on was read as an answer";
    } catch (const ReplyError& e) {
        // The clock has not moved since the last failure, so the message must name the full first
        // delay.
        EXPECT_EQ(std::string(e.what()),
                  "The application server refused the request: too many attempts, wait " +
                      std::to_string(limits.PerAccountFromAddress.FirstDelaySeconds) + " s");
    }
    // Compared with the count taken before the attempt, because the loop above has already raised
    // it.
    EXPECT_EQ(logon.FailedLogons, failedLogons) << "not a wrong password";
    EXPECT_FALSE(logon.LoggedOn);
    EXPECT_EQ(saves, 0);
    Settings account;
    account.AccountEmail = "ann@example.test";
    account.AccountPassword = m_digest;
    // Loading the catalogue sends the account's credentials too, so it meets the same throttle.
    // Throwing lets the caller tell a refusal from a service with nothing to offer.
    EXPECT_THROW(ReleaseCatalogue::LoadReleaseCatalogue(account, false, false, m_tdm), ReplyError)
        << "not an empty catalogue";
    // Advancing by exactly the delay must be enough: the wait is over at its last second, not one
    // later.
    m_now += limits.PerAccountFromAddress.FirstDelaySeconds;
    EXPECT_TRUE(actions.Logon("ann@example.test", "secret").LoggedOn);
    // The settings keep the digest, not the typed password.
    EXPECT_EQ(settings.AccountPassword, m_digest);

    using Activation = AccountActions::Activation;
    // Wrong codes are counted apart from wrong passwords, as the two throttle names in the log
    // below show.
    for (int i = 0; i <= limits.PerAccountFromAddress.FreeFailures; ++i)
        EXPECT_EQ(actions.Activate("ann@example.test", "WRONGCODE", "new", "new").Result,
                  Activation::NotActivated);
    EXPECT_EQ(actions.RecoverPassword("ann@example.test").Result, AccountActions::Recovery::Sent);
    const std::string code = LatestCode();
    // The code is right but falls within the wait. ServiceAnswered() separates this from a service
    // that could not be reached, and the same code succeeds after the wait, so the blocked attempt
    // did not spend it.
    const auto blocked = actions.Activate("ann@example.test", code, "new", "new");
    EXPECT_EQ(blocked.Result, Activation::NotActivated);
    EXPECT_TRUE(blocked.ServiceAnswered());
    m_now += limits.PerAccountFromAddress.FirstDelaySeconds;
    EXPECT_EQ(actions.Activate("ann@example.test", code, "new", "new").Result, Activation::Activated);

    // Past the mail quota the installer still hears "sent"; no mail goes out.
    m_now += limits.MailsPerAccount.PeriodSeconds;
    const auto mails = [&] {
        return std::distance(fs::directory_iterator(m_data.Path() / "outbox"), fs::directory_iterator());
    };
    // A full quota period has just been added to the clock, so the recovery mail sent earlier no
    // longer counts and the whole quota is free.
    const auto before = mails();
    // One request more than the quota: with a Count of 3, four requests are answered "sent" and
    // three mails are written.
    for (int i = 0; i <= limits.MailsPerAccount.Count; ++i)
        EXPECT_EQ(actions.RecoverPassword("ann@example.test").Result, AccountActions::Recovery::Sent);
    EXPECT_EQ(mails(), before + limits.MailsPerAccount.Count);

    // The workers write to the log stream, so the service has to be stopped before the text is
    // read.
    m_service.Stop();
    const std::string log = m_serviceLog.str();
    EXPECT_NE(log.find("throttle logon-account-address ann@example.test from 127.0.0.1: refused"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("throttle activation-account-address ann@example.test from 127.0.0.1: refused"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("throttle mail-account ann@example.test: no mail"), std::string::npos) << log;
    // The log may name accounts and addresses, but not the password digests the client sent or the
    // activation code.
    for (const auto& secret : {m_digest, m_tdm.PasswordDigest("guess"), m_tdm.PasswordDigest("new"), code})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

// The address that the throttle counts is the connection's.
TEST_F(InstallerClientTest, ClientAddressReachesTheThrottle)
{
    const Throttle::Limits limits;
    // Each attempt names a different account, so no single account gathers failures and only the
    // count for the address can pass its limit.
    for (int i = 0; i <= limits.PerAddress.FreeFailures; ++i)
        EXPECT_FALSE(m_tdm.VerifyUser("user" + std::to_string(i) + "@example.test", m_digest).Accepted);
    // This account has no failures and its digest is right, so the refusal can come only from the
    // shared address.
    EXPECT_THROW(m_tdm.VerifyUser("ann@example.test", m_digest), ReplyError);
    m_service.Stop();
    EXPECT_NE(m_serviceLog.str().find("throttle logon-address 127.0.0.1: refused"), std::string::npos);
}

TEST_F(InstallerClientTest, CatalogueThroughTheMirror)
{
    m_service.Catalogue().AddModule(
        {"snippets", "release-3", "1.0", "2026-01-20", "p", "[%instance%]", "Folder"});
    // The switch is made beforehand, so the command goes straight to the mirror and the user is
    // not asked, which the empty prompt list confirms.
    m_tdm.Hosts().UseMirror();
    const auto reply = m_tdm.SendCommand(
        ServiceCommand::Named("getmodules").Field("EMA", "ann@example.test").Field("PSW", m_digest));
    ASSERT_TRUE(reply.Answered());
    ASSERT_EQ(reply.Fields.Records().size(), 1u);
    EXPECT_EQ(reply.Fields.Records()[0].Member("module_name"), "snippets");
    EXPECT_TRUE(m_prompter.Prompts().empty());
}

// The demo's releases as the installer's downloader receives them: the Linux stand-ins land
// where the launch looks for them, executable.
TEST(InstallerDownloadTest, DemoReleaseInstallsThroughTheDownloader)
{
    test::TempFolder data("zorvane-road-demo");
    std::ostringstream out;
    // The demo is built into the data folder before a service is opened on it, which is why this
    // test does not use the fixture with its already running service.
    DemoBuilder::Build(data.Path(), fs::path(ZORVANE_TEST_BINARY_DIR) / "tools" / "standins", out);
    HttpsService service({data.Path(), "127.0.0.1", 0, {}, nullptr});
    service.Start();

    test::TempFolder installation("zorvane-road-demo-install");
    BufferLogSink sink;
    EventLog log(installation.Path(), &sink);
    test::ScriptedPrompter prompter;
    TDM tdm(ServiceHosts(service.BaseAddress(), service.MirrorAddress()), log, prompter,
            HttpOptions{service.Tls().Ca.string()});
    const auto reply = tdm.SendCommand(ServiceCommand()
                                           .Field("EMA", DemoBuilder::kEmail)
                                           .Field("PSW", tdm.PasswordDigest(DemoBuilder::kPassword))
                                           .Field("VER", "9.4.1")
                                           .Field("DSP", "std")
                                           .Field("CMD", "getversion"));
    ASSERT_FALSE(reply.Fields.Empty());
    const auto record = reply.Fields.Records().front();

    test::RecordingReleaseView view;
    HttpPartFetcher fetcher(tdm.NewHttpClient());
    const Settings settings;
    Downloader downloader(view, log, settings, prompter, fetcher, Downloader::LogStyle::Release);
    // Replaces the downloader's waiting with nothing, so that any pause it takes costs the test no
    // time.
    downloader.SetWait([](std::chrono::milliseconds) {});
    // Builds the record's field names from the component: "bin" reads zorv_bin_fileid,
    // zorv_bin_vid, zorv_bin_subvid and zorv_bin_key.
    const auto install = [&](const std::string& c, const std::string& folder, const fs::path& target) {
        return downloader.DownloadComponent(
            tdm.Hosts().Current(), folder, record.Member("zorv_" + c + "_fileid"),
            record.Member("zorv_" + c + "_vid"), record.Member("zorv_" + c + "_subvid"),
            record.Member("zorv_" + c + "_key"), target);
    };
    const fs::path release = installation.Path() / "release";
    ASSERT_TRUE(install("bin", "_bin", release));
    // Checked before the second install, which reports to the same view.
    EXPECT_GT(view.PartCount, 1u) << "the demo's binaries come in several parts";
    // The target is the installation folder itself, because the archive brings its own xampp
    // folder; a target of "xampp" would nest it twice.
    ASSERT_TRUE(install("xampp", "_xampp", installation.Path()));

    for (const auto& program :
         {release / "zorvaneide", release / "zorvaneserver", installation.Path() / "xampp" / "xamppconfig"}) {
        EXPECT_TRUE(fs::is_regular_file(program)) << program;
        EXPECT_NE(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::none) << program;
    }
    EXPECT_EQ(test::ReadFile(installation.Path() / "xampp" / "php" / "zorvane.ver"), "folder=php8\r\n");
    EXPECT_TRUE(fs::is_directory(installation.Path() / "xampp" / "htdocs" / "_libs" / "_extlib4"));
    EXPECT_TRUE(prompter.Prompts().empty());
}

} // namespace
} // namespace zorvane::service
