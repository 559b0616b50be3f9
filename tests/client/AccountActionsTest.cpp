/*
 * Drives logon, password recovery, activation and logoff against a scripted service and scripted
 * answers to questions. The actions work on the settings and the logon state that the fixture
 * owns, and report a save through a callback that merely counts. The tests therefore compare four
 * things: the outcome returned, the commands sent, the state left behind and the number of saves.
 * Passwords appear in the commands and in the settings as a digest, not as typed.
 */
#include "client/AccountActions.h"
#include "support/ScriptedPrompter.h"
#include "support/ScriptedService.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace zorvane {
namespace {

using Activation = AccountActions::Activation;
using Recovery = AccountActions::Recovery;
using Logoff = AccountActions::Logoff;

// The form in which the password "secret" is sent and stored; the tests for logon, activation and
// logoff share it.
const std::string kSecretDigest = "E5937D08C6B48E1212D1437483308CBA6F117DF9";

class AccountActionsTest : public ::testing::Test
{
protected:
    // Returns the command texts in the order the service lists them. The copy is taken at the time
    // of the call, so a test that compares before and after must call it twice.
    std::vector<std::string> Sent() const
    {
        std::vector<std::string> commands;
        for (const auto& received : m_service.Commands())
            commands.push_back(received.Command);
        return commands;
    }

    // Members are built from top to bottom, and the order matters: the log uses the folder and the
    // sink, m_tdm uses the service, the log and the prompter, and m_actions uses nearly everything
    // above it. Moving one up would hand out something not yet built.
    test::TempFolder m_folder;
    BufferLogSink m_sink;
    EventLog m_log{m_folder.Path(), &m_sink};
    test::ScriptedPrompter m_prompter;
    test::ScriptedService m_service;
    Settings m_settings;
    LogonState m_logon;
    TDM m_tdm{ServiceHosts(m_service.Base(), m_service.Base("/mirror/")), m_log, m_prompter,
              HttpOptions{m_service.CaFile().string()}};
    // Stands before m_actions, whose save callback raises it.
    int m_saves = 0;
    AccountActions m_actions{m_settings, m_logon, m_tdm, m_prompter, [this] { ++m_saves; }};
};

TEST_F(AccountActionsTest, LogonStoresTheAccountAndSaves)
{
    m_service.Reply("verifyuser", R"({"result":"True"})");
    // The leading blank is deliberate: the address is sent and stored as typed, without trimming.
    const auto outcome = m_actions.Logon(" ada@example.org", "secret");

    EXPECT_TRUE(outcome.LoggedOn);
    EXPECT_EQ(Sent(), std::vector<std::string>{"CMD=verifyuser;EMA= ada@example.org;PSW=" + kSecretDigest});
    EXPECT_EQ(m_settings.AccountEmail, " ada@example.org");
    EXPECT_EQ(m_settings.AccountPassword, kSecretDigest);
    EXPECT_TRUE(m_logon.LoggedOn);
    EXPECT_EQ(m_saves, 1);
    EXPECT_EQ(m_logon.FailedLogons, 0);
}

TEST_F(AccountActionsTest, LogonWithoutPasswordDoesNothing)
{
    const auto outcome = m_actions.Logon("ada@example.org", "");
    // An empty password is not an attempt: nothing is sent, no error is shown and the failure
    // count stays at 0.
    EXPECT_FALSE(outcome.Attempted);
    EXPECT_EQ(outcome.ErrorLabel, "");
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(m_logon.FailedLogons, 0);
}

TEST_F(AccountActionsTest, FailedLogonsCountAndPause)
{
    m_service.Reply("verifyuser", R"({"result":"false"})");
    m_settings.AccountEmail = "kept@example.org";
    // One entry for each failed logon in a row. The count lives in m_logon, so the pause grows
    // from call to call although the arguments stay the same.
    const int expectedPauses[] = {0, 0, 0, 4, 5, 6, 49};
    for (const int pause : expectedPauses) {
        // An empty address goes out empty. The stored one is neither used in its place nor
        // overwritten, unlike in recovery, which falls back on it.
        const auto outcome = m_actions.Logon("", "wrong");
        EXPECT_FALSE(outcome.LoggedOn);
        EXPECT_TRUE(outcome.ServiceAnswered());
        EXPECT_EQ(outcome.ErrorLabel, "Invalid credentials");
        EXPECT_EQ(outcome.PauseSeconds, pause);
    }
    EXPECT_EQ(m_logon.FailedLogons, 7);
    EXPECT_EQ(test::ScriptedService::Field(Sent().front(), "EMA"), "");
    EXPECT_EQ(m_settings.AccountEmail, "kept@example.org");
    EXPECT_EQ(m_saves, 0);
}

TEST(FailedLogonPauseTest, SecondsAfterTheNthFailure)
{
    // The pairs follow three steps: no pause up to 3 failures, as many seconds as failures from 4
    // to 6, and seven seconds per failure from 7 on. So 6 gives 6, 7 gives 7 * 7 = 49 and 20 gives
    // 140.
    const int pauses[][2] = {{0, 0}, {1, 0}, {3, 0}, {4, 4}, {6, 6}, {7, 49}, {8, 56}, {20, 140}};
    for (const auto& [failures, seconds] : pauses)
        EXPECT_EQ(AccountActions::FailedLogonPauseSeconds(failures), seconds) << failures;
}

TEST_F(AccountActionsTest, UnreachableServiceIsAFailedLogonThatSaysSo)
{
    // Replaces the hosts of the existing object. The primary one points to a port where nothing
    // listens, while the mirror still leads to the scripted service.
    m_tdm.Hosts() = ServiceHosts("https://127.0.0.1:" + std::to_string(test::UnusedLocalPort()) + "/",
                                 m_service.Base("/mirror/"));
    // The mirror is declined so that the failure of the primary host stands.
    m_prompter.Answer("mirror", PromptButton::No);
    const auto outcome = m_actions.Logon("ada@example.org", "secret");
    EXPECT_FALSE(outcome.LoggedOn);
    EXPECT_FALSE(outcome.ServiceAnswered());
    EXPECT_FALSE(outcome.ServiceFailure.empty());
    EXPECT_EQ(outcome.ErrorLabel, "Cannot reach the application server: " + outcome.ServiceFailure);
    // A logon the service never answered counts as a failure as well, so it moves the user towards
    // the pauses too.
    EXPECT_EQ(m_logon.FailedLogons, 1);

    m_prompter.Answer("mirror", PromptButton::No);
    const auto recovery = m_actions.RecoverPassword("ada@example.org");
    EXPECT_EQ(recovery.Result, Recovery::NotAccepted);
    EXPECT_EQ(recovery.ErrorLabel, "Cannot reach the application server: " + recovery.ServiceFailure);
}

TEST_F(AccountActionsTest, RecoveryUsesTheTypedOrTheKnownAddress)
{
    auto outcome = m_actions.RecoverPassword("");
    EXPECT_EQ(outcome.Result, Recovery::NoAddress);
    EXPECT_EQ(outcome.ErrorLabel, "Please enter your email address");
    EXPECT_TRUE(Sent().empty());

    m_settings.AccountEmail = "known@example.org";
    // Case matters in this reply: "False" is taken as not accepted, and just the lower-case
    // "false" further down means that the mail was sent. The logon test, in contrast, accepts
    // "True" with a capital.
    m_service.Reply("recoverpsw", R"({"error":"False"})");
    outcome = m_actions.RecoverPassword("");
    EXPECT_EQ(outcome.Result, Recovery::NotAccepted);
    // A refusal is reported through the outcome alone; the prompt appears on success.
    EXPECT_TRUE(m_prompter.Prompts().empty());

    m_service.Reply("recoverpsw", R"({"error":"false"})");
    outcome = m_actions.RecoverPassword("typed@example.org");
    EXPECT_EQ(outcome.Result, Recovery::Sent);
    EXPECT_EQ(m_prompter.Texts(), std::vector<std::string>{AccountActions::kRecoverySent});

    EXPECT_EQ(Sent(), (std::vector<std::string>{"CMD=recoverpsw;EMA=known@example.org",
                                                "CMD=recoverpsw;EMA=typed@example.org"}));
    // The typed address served for this one request and is not stored.
    EXPECT_EQ(m_settings.AccountEmail, "known@example.org");
    EXPECT_EQ(m_saves, 0);
}

TEST_F(AccountActionsTest, Activation)
{
    // The first three rows fail before anything is sent. Blanks and tabs alone count as no
    // address, "new" and "New" differ by case, and two empty passwords match each other but still
    // end as ProcedureFailed. The fourth address ends in a blank, which the settings must keep.
    const struct
    {
        std::string email;
        std::string password;
        std::string repeated;
        std::string reply;
        Activation result;
        std::string message;
        bool sent;
        bool saved;
    } cases[] = {
        {" \t ", "new", "new", "", Activation::NoAddress, "Please supply your email address", false, false},
        {"ada@example.org", "new", "New", "", Activation::PasswordsDiffer, "Passwords do not match", false,
         false},
        {"ada@example.org", "", "", "", Activation::ProcedureFailed, "Sorry procedure failed", false, false},
        {"ada@example.org ", "secret", "secret", R"({"error":"false"})", Activation::Activated,
         "Activation request sent, please logon.", true, true},
        {"ada@example.org", "secret", "secret", R"({"error":"False"})", Activation::NotActivated,
         "Sorry, account could not be activated", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // Gives each row the same logged-on account to start from. The service and the prompter
        // are not reset, so the checks on them work with the difference to the counts taken before
        // the call.
        m_settings = Settings{};
        m_logon = LogonState{};
        m_settings.AccountEmail = "old@example.org";
        m_settings.AccountPassword = "OLD";
        m_logon.LoggedOn = true;
        m_saves = 0;
        m_service.Reply("setpsw", c.reply);
        const std::size_t sentBefore = Sent().size();
        const std::size_t promptsBefore = m_prompter.Prompts().size();

        const auto outcome = m_actions.Activate(c.email, "X7", c.password, c.repeated);

        EXPECT_EQ(outcome.Result, c.result);
        ASSERT_EQ(m_prompter.Prompts().size(), promptsBefore + 1);
        EXPECT_EQ(m_prompter.Prompts().back().Text, c.message);
        EXPECT_EQ(Sent().size() - sentBefore, c.sent ? 1u : 0u);
        EXPECT_EQ(m_saves, c.saved ? 1 : 0);
        // An outcome that closes the window has ended the old logon and taken over the typed
        // address. Otherwise both stay as they were.
        if (outcome.ClosesWindow()) {
            EXPECT_FALSE(m_logon.LoggedOn);
            EXPECT_EQ(m_settings.AccountEmail, c.email);
            EXPECT_EQ(outcome.ErrorLabel, "");
        } else {
            EXPECT_TRUE(m_logon.LoggedOn);
            EXPECT_EQ(m_settings.AccountEmail, "old@example.org");
        }
        // Stands outside the branch because it follows the save: the old digest gives way just in
        // the row that is saved.
        EXPECT_EQ(m_settings.AccountPassword, c.saved ? kSecretDigest : "OLD");
    }
    // Comes from the last row. The order of the fields is part of the check: here CMD stands at
    // the end, while logon and recovery put it first.
    EXPECT_EQ(Sent().back(), "USR=X7;PSW=" + kSecretDigest + ";EMA=ada@example.org;CMD=setpsw");
}

TEST_F(AccountActionsTest, LogOffAsksThenForgetsTheAddressButKeepsTheDigest)
{
    EXPECT_EQ(m_actions.LogOff(), Logoff::NoAccount);

    m_settings.AccountEmail = "ada@example.org";
    m_settings.AccountPassword = kSecretDigest;
    m_logon.LoggedOn = true;
    m_prompter.Answer("logoff", PromptButton::No);
    // Declining must change nothing, so the second call still finds the account and can ask again.
    EXPECT_EQ(m_actions.LogOff(), Logoff::Declined);
    EXPECT_EQ(m_settings.AccountEmail, "ada@example.org");
    EXPECT_EQ(m_saves, 0);

    m_prompter.Answer("logoff", PromptButton::Yes);
    EXPECT_EQ(m_actions.LogOff(), Logoff::LoggedOff);
    EXPECT_EQ(m_settings.AccountEmail, "");
    EXPECT_FALSE(m_logon.LoggedOn);
    // Logging off clears the address and the logged-on flag but leaves the digest, and the save
    // happens once.
    EXPECT_EQ(m_settings.AccountPassword, kSecretDigest);
    EXPECT_EQ(m_saves, 1);
}

} // namespace
} // namespace zorvane
