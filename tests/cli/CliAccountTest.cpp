/*
 * Runs zorvane-cli as a child process against the scripted service and checks its account commands
 * by exit status, output and stored settings. The first test takes one account through logon,
 * several declined logoffs and an accepted one; its steps share a program folder, so their order
 * matters. The second goes through a table of single commands, each with its own input and service
 * reply.
 */
#include "cli/CliFixture.h"

namespace zorvane {
namespace {

// What the program must send and store in place of the password "secret"; the comparisons are
// exact, so the upper case counts.
const std::string kSecretDigest = "E5937D08C6B48E1212D1437483308CBA6F117DF9";

class CliAccountTest : public test::CliFixture
{};

TEST_F(CliAccountTest, LogonStoresTheAccountAndLogoffForgetsTheAddressOnlyOnYes)
{
    m_service.Reply("verifyuser", R"({"result":"true"})");
    // The password comes from standard input, not from the arguments.
    const Run logon = Cli("logon ada@example.org", "secret\n");

    EXPECT_EQ(logon.Status, 0) << logon.Err;
    EXPECT_EQ(logon.Out, "Logged on as ada@example.org\n");
    EXPECT_TRUE(HasLine(logon.Err, "msg => Contacting the application server..")) << logon.Err;
    // The password must not show up in the log output either.
    EXPECT_EQ(logon.Err.find("secret"), std::string::npos);
    // ASSERT rather than EXPECT, because the next check reads element 0 and must not run on an
    // empty list.
    ASSERT_EQ(m_service.Commands().size(), 1u);
    EXPECT_EQ(m_service.Commands()[0].Command, "CMD=verifyuser;EMA=ada@example.org;PSW=" + kSecretDigest);
    EXPECT_NE(Settings().find("email=ada@example.org\r\n"), std::string::npos) << Settings();
    EXPECT_NE(Settings().find("inline=" + kSecretDigest + "\r\n"), std::string::npos);

    // The question shows its id however it is answered; No keeps the account and says so.
    const std::string kept = "Still logged on as ada@example.org: the logoff question was answered No.\n";
    // Four ways to No. "maybe" is no valid answer, so the question is printed again and "n"
    // settles it; empty input counts as No; the two options answer without offering the [Yes/No]
    // choice.
    const struct
    {
        std::string arguments;
        std::string input;
        std::string question;
    } declined[] = {
        {"logoff", "maybe\nn\n",
         "Question [logoff]: Are you sure to log off? [Yes/No] maybe\nQuestion [logoff]: Are you sure to log "
         "off? [Yes/No] n\n"},
        {"logoff", "", "Question [logoff]: Are you sure to log off? [Yes/No] No\n"}, // nobody to ask
        {"--no logoff", "", "Question [logoff]: Are you sure to log off? No\n"},
        {"--answer logoff=No logoff", "", "Question [logoff]: Are you sure to log off? No\n"},
    };
    // Every row needs the account still logged on, so each declined logoff also proves that the
    // one before changed nothing.
    for (const auto& c : declined) {
        SCOPED_TRACE(c.arguments + " with input " + c.input);
        const Run run = Cli(c.arguments, c.input);
        EXPECT_EQ(run.Status, 1) << run.Err;
        EXPECT_EQ(run.Out, kept);
        EXPECT_NE(run.Err.find(c.question), std::string::npos) << run.Err;
    }
    EXPECT_NE(Settings().find("email=ada@example.org\r\n"), std::string::npos) << Settings();

    const Run logoff = Cli("--yes logoff", "");
    EXPECT_EQ(logoff.Status, 0) << logoff.Err;
    EXPECT_EQ(logoff.Out, "Logged off\n");
    EXPECT_NE(logoff.Err.find("Question [logoff]: Are you sure to log off? Yes\n"), std::string::npos)
        << logoff.Err;
    // "email=" directly followed by the line end shows that the address is gone, while the digest
    // line stays as it was.
    EXPECT_NE(Settings().find("email=\r\n"), std::string::npos) << Settings();
    EXPECT_NE(Settings().find("inline=" + kSecretDigest + "\r\n"), std::string::npos);
}

// In these rows status 1 goes with a refusal or a failed procedure, and 2 with unusable arguments,
// a missing logon password or a service that gives no usable answer.
TEST_F(CliAccountTest, OutcomesAndExitStatus)
{
    // Meant as a primary address where nothing listens. The mirror still points to the scripted
    // service, so declining the mirror ends in status 2, while mirror=Yes logs on with status 0.
    const std::string refused = "https://127.0.0.1:" + std::to_string(test::UnusedLocalPort()) + "/";
    // The value in a reply is matched exactly: recover succeeds on "false" but is not accepted on
    // "False".
    const struct
    {
        std::string arguments;
        std::string input;
        std::string reply; // to every command
        // Empty means the scripted service's own address.
        std::string primary;
        int status;
        // This and the next are fragments to find, not whole outputs; an empty one matches any
        // text, so that stream goes unchecked.
        std::string out;
        std::string err;
    } cases[] = {
        {"logon ada@example.org", "wrong\n", R"({"result":"false"})", "", 1, "Invalid credentials\n", ""},
        {"logon ada@example.org", "", R"({"result":"true"})", "", 2, "", "No password"},
        {"--no logon ada@example.org", "secret\n", "", refused, 2, "", "Cannot reach the application server"},
        {"--answer mirror=Yes logon ada@example.org", "secret\n", R"({"result":"true"})", refused, 0,
         "Logged on as ada@example.org\n", "Question [mirror]"},
        {"logon ada@example.org", "secret\n", "not json", "", 2, "", "not JSON"},
        {"recover ada@example.org", "", R"({"error":"false"})", "", 0,
         "If your email address exists and your account is active, then an email with unlock code has been "
         "sent to your email address\n",
         ""},
        {"recover ada@example.org", "", R"({"error":"False"})", "", 1, "did not accept", ""},
        {"activate ada@example.org X7", "one\ntwo\n", "", "", 1, "Passwords do not match\n", ""},
        {"activate ada@example.org X7", "", "", "", 1, "Sorry procedure failed\n", ""},
        {"activate ada@example.org X7", "secret\nsecret\n", R"({"error":"false"})", "", 0,
         "Activation request sent, please logon.\n", ""},
        {"activate ada@example.org X7", "secret\nsecret\n", R"({"error":"true"})", "", 1,
         "Sorry, account could not be activated\n", ""},
        {"logon", "", "", "", 2, "", "EMAIL is required"},
        {"--answer mirror logoff", "", "", "", 2, "", "ID=ANSWER"},
        {"--yes --no logoff", "", "", "", 2, "", "excludes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments + " with " + c.reply);
        // All three commands get the row's reply, so a row need not say which of them it triggers.
        for (const char* command : {"verifyuser", "recoverpsw", "setpsw"})
            m_service.Reply(command, c.reply);
        const Run run = Cli(c.arguments, c.input, c.primary);
        EXPECT_EQ(run.Status, c.status) << run.Out << run.Err;
        EXPECT_NE(run.Out.find(c.out), std::string::npos) << run.Out;
        EXPECT_NE(run.Err.find(c.err), std::string::npos) << run.Err;
    }
}

} // namespace
} // namespace zorvane
